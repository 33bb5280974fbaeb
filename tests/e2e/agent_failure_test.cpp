// When the log cannot be kept, the agent says so in a box that waits for the
// user; nothing runs behind it, and dismissing it ends the run with code 1.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "harness.h"

namespace e2e {
namespace {

constexpr DWORD kPastTheFirstTickMs = 2500;

TEST(AgentFailure, BoxWaitsForOkAndTheRunEndsWithCode1) {
    struct Case {
        const char* name;
        // Puts the log in the way; may return a file to hold while the run lasts.
        std::function<std::unique_ptr<HeldFile>(const WorkDir&)> block;
        const char* text;
    };
    // Held for writing, as a second running copy would hold it.
    const auto held = [](std::string content) {
        return [content](const WorkDir& work) {
            WriteBytes(work.Log(), content);
            return std::make_unique<HeldFile>(work.Log(), FILE_SHARE_READ | FILE_SHARE_WRITE);
        };
    };
    const Case cases[] = {
        {"held_log", held("OLD RUN\r\n"), "AGENTE: impossibile fare lo start-up del file di log !"},
        {"held_log_over_5000000", held(std::string(5000001, 'x')), "AGENTE: impossibile creare file di log !"},
        {"directory_named_like_the_log",
         [](const WorkDir& work) {
             MakeDirectory(work.Log());
             MakeFile(work.Log() + "\\inner.dat", 10);
             return std::unique_ptr<HeldFile>();
         },
         "AGENTE: impossibile creare file di log !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        MakeFile(work.Spool() + "a.dat", 2000000);
        const std::unique_ptr<HeldFile> hold = c.block(work);
        const Tree before = ListTree(work.Root());
        const std::string logBefore = IsFile(work.Log()) ? ReadBytes(work.Log()) : std::string();

        // Limit 0: a job running behind the box would delete a.dat.
        Vorla vorla(work, work.Expand("{W}\\spool\\ 0"));
        HWND box = vorla.WaitMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxView view = ReadMessageBox(box);
        EXPECT_EQ(view.caption, "vorla");
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(view.hasIcon);

        Sleep(kPastTheFirstTickMs);
        EXPECT_TRUE(vorla.Running()) << "the box waits for the user";
        EXPECT_EQ(vorla.FindMessageBox(), box);
        EXPECT_EQ(ListTree(work.Root()), before) << "no job runs behind the box";

        PressOk(box);
        EXPECT_EQ(vorla.WaitExit(), 1);
        EXPECT_EQ(ListTree(work.Root()), before);
        if (IsFile(work.Log())) {
            EXPECT_EQ(ReadBytes(work.Log()), logBefore) << "the log is left as it was";
        }
    }
}

}  // namespace
}  // namespace e2e
