// The reader's page as a browser shows it: headless Chromium, driven through
// ChromeDriver, opens the page that vorla-log wrote for some logs, and its
// board, each directory's chart (every problem's mark visible, the totals and
// the limit on the chart's own scale), the runs per day, the failures by
// reason and the table with its filter are checked against what vorla-log
// --json says of the same logs.
//
//   VORLA_NOW=DATE [VORLA_STALE=HOURS] node page_test.mjs PAGE RUNS_JSONL [SCREENSHOT.png]
//
// Exit code 0 when it holds, 1 when not, 77 when no browser or driver is found.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [pagePath, runsPath, screenshot] = process.argv.slice(2);
if (!pagePath || !runsPath) {
  console.error("usage: node page_test.mjs PAGE RUNS_JSONL [SCREENSHOT.png]");
  process.exit(2);
}

// Found on PATH or named in the environment: users' browsers live elsewhere than Debian's.
function find(name, variable) {
  if (process.env[variable]) return process.env[variable];
  for (const dir of (process.env.PATH || "").split(":")) {
    const p = join(dir, name);
    if (dir && existsSync(p)) return p;
  }
  return null;
}
const chromium = find("chromium", "VORLA_CHROMIUM") || find("chromium-browser", "VORLA_CHROMIUM");
const driverPath = find("chromedriver", "VORLA_CHROMEDRIVER");
if (!chromium || !driverPath) {
  console.log("SKIP: chromium or chromedriver not found");
  process.exit(77);
}

let failures = 0;
let summary = "";
function check(ok, what) {
  if (!ok) {
    failures++;
    console.error("FAIL: " + what);
  }
}

const freePort = () =>
  new Promise((done, fail) => {
    const s = createServer();
    s.on("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });

const port = await freePort();
const driver = spawn(driverPath, [`--port=${port}`, "--allowed-ips=127.0.0.1"], { stdio: "ignore" });
const base = `http://127.0.0.1:${port}`;
const profile = mkdtempSync(join(tmpdir(), "vorla-page-"));

async function call(method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const j = await r.json();
  if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(j.value)}`);
  return j.value;
}

let session = null;
try {
  for (let i = 0; ; i++) {
    try {
      if ((await call("GET", "/status")).ready) break;
    } catch (e) {
      if (i > 100) throw e;
    }
    await new Promise((d) => setTimeout(d, 100));
  }
  // No network and no background services: this machine, like a user's, may have none.
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=1100,1300", `--user-data-dir=${profile}`];
  // Chromium will not start as root with its sandbox; nobody else needs it off.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  session = (await call("POST", "/session", {
    capabilities: { alwaysMatch: { browserName: "chrome", "goog:chromeOptions": { binary: chromium, args } } },
  })).sessionId;
  await call("POST", `/session/${session}/url`, { url: "file://" + resolve(pagePath) });

  const runs = readFileSync(runsPath, "utf8").trim().split("\n").map((l) => JSON.parse(l)).filter((o) => o.record === "run");
  runs.forEach((r, i) => (r.index = i + 1));
  const pageBytes = statSync(pagePath).size;
  const now = process.env.VORLA_NOW, staleHours = Number(process.env.VORLA_STALE || 26);
  const exec = (script, args = []) => call("POST", `/session/${session}/execute/sync`, { args, script });

  const seen = await exec(`
    const plot = (svg) => svg.dataset.plot.split(" ").map(Number);
    const text = (e) => e.textContent;
    const charts = [...document.querySelectorAll("svg.chart")];
    // Every problem mark, brought into view, is what the browser shows at its centre.
    const marks = charts.map((svg) => {
      const box = () => svg.getBoundingClientRect();
      return [...svg.querySelectorAll("g.mark")].map((g) => {
        g.scrollIntoView({ block: "center", inline: "center" });
        const r = g.getBoundingClientRect(), s = box();
        const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return { run: Number(g.dataset.run), outcome: g.classList[1], rect: [r.x - s.x, r.y - s.y, r.width, r.height],
                 inside: r.x >= s.x && r.y >= s.y && r.right <= s.right && r.bottom <= s.bottom,
                 onTop: top !== null && top.closest("g.mark") === g };
      });
    });
    return {
      outside: document.querySelectorAll("script, link, img, iframe, object, embed").length,
      requests: performance.getEntriesByType("resource").length,
      facts: { first: document.getElementById("first-run")?.textContent, last: document.getElementById("last-run")?.textContent,
               made: document.getElementById("made")?.textContent,
               files: [...document.querySelectorAll("#facts .file")].map(text) },
      board: [...document.querySelectorAll("#board tbody tr")].map((tr) => ({ state: tr.className, file: tr.dataset.file,
               directory: tr.dataset.directory, cells: [...tr.cells].map(text) })),
      charts: charts.map((svg, k) => ({ file: svg.dataset.file, directory: svg.dataset.directory, mode: svg.dataset.mode,
               yMax: Number(svg.dataset.yMax), plot: plot(svg), marks: marks[k],
               points: [...svg.querySelectorAll("circle.point")].map((c) => ({ run: Number(c.dataset.run),
                         cy: Number(c.getAttribute("cy")) })),
               limit: [...svg.querySelectorAll("path.limit")].map((p) => p.getAttribute("d")),
               limitAbove: svg.querySelectorAll(".limit-above").length,
               days: [...svg.querySelectorAll("g.day")].map((g) => { const l = g.querySelector("line");
                         return { day: g.dataset.day, y1: l && Number(l.getAttribute("y1")), y2: l && Number(l.getAttribute("y2")),
                                  w: l && Number(l.getAttribute("stroke-width")) }; }) })),
      days: [...document.querySelectorAll("#days tbody tr")].map((tr) => [...tr.cells].map(text)),
      reasons: [...document.querySelectorAll("#reasons tbody tr")].map((tr) => [...tr.cells].map(text)),
      rows: [...document.querySelectorAll("#runs tbody tr")].map((tr) => ({ run: Number(tr.dataset.run),
               cells: [...tr.cells].map(text) })),
    };`);

  const problem = (o) => o === "failed" || o === "ended_from_outside" || o === "entries_stayed";
  const failure = (o) => o === "failed" || o === "ended_from_outside";
  const seconds = (iso) => Date.parse(iso + "Z") / 1000;
  const thousands = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  check(seen.outside === 0 && seen.requests === 0, `the page loads nothing else (${seen.outside} elements, ${seen.requests} requests)`);
  check(pageBytes < 5e6, `the page is under 5 MB: ${pageBytes} bytes`);
  const dated = runs.filter((r) => r.start !== null);
  const starts = dated.map((r) => r.start).sort();
  if (dated.length) {
    check(seen.facts.first === starts[0].replace("T", " ") && seen.facts.last === starts.at(-1).replace("T", " "),
          `the page's time range ${seen.facts.first} to ${seen.facts.last}`);
  }
  check(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/.test(seen.facts.made ?? ""), `the page says when it was made: ${seen.facts.made}`);
  const files = [...new Set(runs.map((r) => r.file))];
  for (const f of files) check(seen.facts.files.includes(f), `the page names the log ${f}`);

  // The board, worked out here from the runs: the last run by start, problems first.
  const groups = new Map();
  for (const r of runs) {
    const key = r.file + "\n" + (r.directory ?? "");
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(r);
  }
  const later = (a, b) => (a.start === null ? b.start === null : b.start === null || a.start >= b.start);
  const rank = { failed: 0, ended_from_outside: 1, entries_stayed: 2, stale: 3, fine: 4 };
  const board = [...groups.values()].map((rs) => {
    let last = null, failures = 0;
    for (const r of rs) {
      if (last === null || later(r, last)) last = r;
      if (failure(r.outcome)) failures++;
    }
    const stale = last.start === null || seconds(last.start) < seconds(now) - staleHours * 3600;
    const state = ["failed", "ended_from_outside", "entries_stayed"].includes(last.outcome) ? last.outcome : stale ? "stale" : "fine";
    return { state, stale, last, failures, runs: rs.length, machine: last.machine, file: last.file, directory: last.directory ?? "" };
  });
  board.sort((a, b) => rank[a.state] - rank[b.state] || (a.machine < b.machine ? -1 : a.machine > b.machine ? 1 : 0) ||
                       (a.directory < b.directory ? -1 : a.directory > b.directory ? 1 : 0) || (a.file < b.file ? -1 : 1));
  check(seen.board.length === board.length, `a board row per log and directory: ${seen.board.length} of ${board.length}`);
  board.forEach((want, i) => {
    const got = seen.board[i] ?? { cells: [] };
    const what = `board row ${i + 1} (${want.machine} ${want.directory})`;
    check(got.state === want.state && got.file === want.file && got.directory === want.directory,
          `${what}: ${got.state} ${got.file} ${got.directory}, not ${want.state}`);
    check(got.cells[1] === want.machine, `${what}: machine "${got.cells[1]}"`);
    check(got.cells[4] === (want.last.start ?? "cannot tell"), `${what}: last run "${got.cells[4]}"`);
    check(got.cells[5]?.startsWith({ under_limit: "under the limit", emptied: "emptied", entries_stayed: "entries stayed",
            failed: "failed", not_started: "not started", ended_from_outside: "ended from outside" }[want.last.outcome]),
          `${what}: its outcome in words "${got.cells[5]}"`);
    check(got.cells[8] === thousands(want.runs) && got.cells[9] === thousands(want.failures),
          `${what}: ${got.cells[8]} runs, ${got.cells[9]} failures; not ${want.runs}, ${want.failures}`);
    check(got.cells[10] === (want.stale ? "yes" : ""), `${what}: stale "${got.cells[10]}"`);
  });

  // A chart per board row, each on its own scale.
  check(seen.charts.length === board.length, `a chart per directory: ${seen.charts.length} of ${board.length}`);
  let problemMarks = 0;
  seen.charts.forEach((c, k) => {
    const rs = (groups.get(c.file + "\n" + c.directory) ?? []).filter((r) => r.start !== null);
    const what = `chart ${k + 1} (${c.file} ${c.directory})`;
    check(c.file === board[k]?.file && c.directory === board[k]?.directory, `${what}: in the board's order`);
    const [, top, , bottom] = c.plot;
    const yOf = (bytes) => bottom - ((bottom - top) * Math.max(0, bytes)) / c.yMax;
    const want = rs.filter((r) => problem(r.outcome) || r.outcome === "not_started");
    problemMarks += c.marks.filter((m) => problem(m.outcome)).length;
    check(c.marks.length === want.length, `${what}: a mark for each problem: ${c.marks.length} of ${want.length}`);
    const byRun = new Map(runs.map((r) => [r.index, r]));
    for (const m of c.marks) {
      const r = byRun.get(m.run);
      check(r && r.outcome === m.outcome && (r.directory ?? "") === c.directory, `${what}: mark of run ${m.run} is its ${r?.outcome}`);
      check(m.inside, `${what}: mark of run ${m.run} lies inside the chart`);
      check(m.onTop, `${what}: mark of run ${m.run} is what the browser shows at its place`);
    }
    const sorted = [...c.marks].sort((a, b) => a.rect[0] - b.rect[0]);
    for (let i = 0; i < sorted.length; i++) {
      for (let j = i + 1; j < sorted.length && sorted[j].rect[0] < sorted[i].rect[0] + sorted[i].rect[2]; j++) {
        const a = sorted[i].rect, b = sorted[j].rect;
        const apart = a[1] + a[3] <= b[1] || b[1] + b[3] <= a[1];
        check(apart, `${what}: the marks of runs ${sorted[i].run} and ${sorted[j].run} overlap`);
      }
    }
    const limits = rs.filter((r) => r.limit_mb !== null).map((r) => Math.max(0, r.limit_mb) * 1e6);
    const drawable = limits.filter((l) => l <= c.yMax);
    check((drawable.length > 0) === (c.limit.length === 1), `${what}: a limit line where a limit is in scale (${c.limit.length})`);
    check((limits.length > drawable.length) === (c.limitAbove === 1), `${what}: a limit above the scale is said`);
    for (const d of c.limit) {
      for (const [, y] of d.matchAll(/M[-\d.]+ ([-\d.]+)/g)) {
        check(drawable.some((l) => Math.abs(yOf(l) - Number(y)) <= 0.2), `${what}: limit line at ${y}: no run's limit is there`);
      }
    }
    // The scale is the directory's own: its largest total stands well off the zero line, whatever its limit.
    const largest = Math.max(0, ...rs.map((r) => r.total_bytes ?? 0));
    if (largest > 0) check(largest >= c.yMax / 10, `${what}: its largest total ${largest} is under a tenth of its scale ${c.yMax}`);
    if (c.mode === "runs") {
      const withTotal = rs.filter((r) => r.total_bytes !== null);
      check(c.points.length === withTotal.length, `${what}: a point per run with a total: ${c.points.length} of ${withTotal.length}`);
      for (const p of c.points) {
        const r = byRun.get(p.run);
        check(Math.abs(p.cy - yOf(r.total_bytes)) <= 0.2, `${what}: run ${p.run} drawn at ${p.cy}, its total at ${yOf(r.total_bytes)}`);
        if (r.total_bytes >= c.yMax / 50) check(p.cy < bottom - 2, `${what}: run ${p.run}'s total lies off the zero line`);
      }
    } else {
      check(rs.length > 300, `${what}: days drawn for ${rs.length} runs`);
      const days = new Map();
      for (const r of rs) {
        const d = r.start.slice(0, 10);
        if (!days.has(d)) days.set(d, []);
        if (r.total_bytes !== null) days.get(d).push(r.total_bytes);
      }
      check(c.days.length === days.size, `${what}: a bar per day: ${c.days.length} of ${days.size}`);
      for (const d of c.days) {
        const t = days.get(d.day) ?? [];
        if (!t.length) continue;
        const low = yOf(Math.min(...t)), high = yOf(Math.max(...t));
        check(d.y1 >= Math.min(bottom, low) - 0.2 && d.y2 <= high + 0.2 && d.y2 >= high - d.w / 2 - 0.2,
              `${what}: ${d.day}'s bar ${d.y1}–${d.y2} spans its totals ${low}–${high}`);
      }
    }
  });
  check(problemMarks === dated.filter((r) => problem(r.outcome)).length,
        `every problem marked: ${problemMarks} of ${dated.filter((r) => problem(r.outcome)).length}`);

  // Runs per day and failures by reason add up to the runs.
  const dayRuns = seen.days.reduce((n, cells) => n + Number(cells[1].replace(/,/g, "")), 0);
  check(dayRuns === dated.length, `runs per day add up to the dated runs: ${dayRuns} of ${dated.length}`);
  check(seen.days.every((cells, i) => i === 0 || cells[0] < seen.days[i - 1][0]), "runs per day newest first");
  const reasonRuns = seen.reasons.reduce((n, cells) => n + Number(cells[2].replace(/,/g, "")), 0);
  check(reasonRuns === runs.filter((r) => failure(r.outcome)).length, `failures by reason add up: ${reasonRuns}`);

  // The table: newest first, every problem and the newest 1,000 others; the filter leaves the problems.
  const problems = runs.filter((r) => problem(r.outcome));
  const wantRows = problems.length + Math.min(1000, runs.length - problems.length);
  check(seen.rows.length === wantRows, `table rows: ${seen.rows.length}, not ${wantRows}`);
  const shown = new Set(seen.rows.map((r) => r.run));
  for (const r of problems) check(shown.has(r.index), `the table holds problem run ${r.index}`);
  seen.rows.forEach((row, i) => {
    const r = runs[row.run - 1];
    const prev = i > 0 ? runs[seen.rows[i - 1].run - 1] : null;
    check(prev === null || r.start === null || (prev.start !== null && prev.start >= r.start), `row ${i + 1}: newest first`);
    if (i >= 300 && i < seen.rows.length - 5) return;
    const want = [String(r.index), r.file, String(r.line), r.start ?? "cannot tell", r.directory ?? "",
                  r.total_bytes === null ? "cannot tell" : thousands(r.total_bytes),
                  r.total_mb === null ? "" : thousands(r.total_mb),
                  r.limit_mb === null ? (r.limit_text ?? "") : thousands(r.limit_mb)];
    want.forEach((w, k) => check(row.cells[k] === w, `row ${i + 1}, column ${k + 1}: "${row.cells[k]}", the run's "${w}"`));
    check(row.cells[8].startsWith({ under_limit: "under the limit", emptied: "emptied", entries_stayed: `${r.stayed_count} entr`,
                                    failed: "failed: ", not_started: "not started: ", ended_from_outside: "ended from outside: " }[r.outcome]),
          `row ${i + 1}: outcome "${row.cells[8]}" for ${r.outcome}`);
    for (const name of r.stayed) check(row.cells[8].includes(name), `row ${i + 1}: names ${name}`);
    if (r.limit_changed) check(row.cells[8].includes(`the limit box was changed to ${r.limit_text} before the job`), `row ${i + 1}: says the limit box changed`);
    check(row.cells[9] === (r.seconds === null ? "cannot tell" : thousands(r.seconds)), `row ${i + 1}: seconds "${row.cells[9]}"`);
  });
  const visible = `return [...document.querySelectorAll("#runs tbody tr")].filter((tr) => getComputedStyle(tr).display !== "none").map((tr) => Number(tr.dataset.run));`;
  check((await exec(visible)).length === seen.rows.length, "without the filter every row shows");
  const box = await call("POST", `/session/${session}/element`, { using: "css selector", value: "#problems-only" });
  await call("POST", `/session/${session}/element/${Object.values(box)[0]}/click`, {});
  const filtered = await exec(visible);
  check(filtered.length === problems.length && filtered.every((n) => problem(runs[n - 1].outcome)),
        `the filter shows the ${problems.length} problems alone: ${filtered.length} rows`);
  summary = `${seen.board.length} board rows, ${seen.charts.length} charts, ${problemMarks} problem marks, ${seen.rows.length} table rows, ${pageBytes} bytes`;

  if (screenshot) await exec("window.scrollTo(0, 0);");
  if (screenshot) writeFileSync(screenshot, Buffer.from(await call("GET", `/session/${session}/screenshot`), "base64"));
} catch (e) {
  failures++;
  console.error("FAIL: " + e.message);
} finally {
  if (session) await call("DELETE", `/session/${session}`).catch(() => {});
  driver.kill();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures === 0 ? `passed: ${summary}` : `${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
