// Writes logs in vorla's record format for the reader's tests, as many runs and directories as a fleet
// gathers in months, quicker than the real program could make them (the records are those of
// tests/reader/logs/outcomes.LOG, which the real vorla.exe wrote). Each run's outcome is chosen here and
// said in OUT/expected.json, beside the logs OUT/MACHINE/vorla.LOG.
//
//   node make-logs.mjs board OUT   two machines: limits from 1 to 500 MB, every outcome, one directory stale,
//                                  one run whose limit box was edited; judged at 2027-01-10T12:00
//   node make-logs.mjs big OUT     4 machines × 5 directories × 2,000 hourly runs, problems among them,
//                                  some of them minutes apart
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [kind, out] = process.argv.slice(2);
if (!["board", "big"].includes(kind) || !out) {
  console.error("usage: node make-logs.mjs board|big OUT");
  process.exit(64);
}

const two = (n) => String(n).padStart(2, "0");
// Local time as the stamps hold it; the date arithmetic is UTC's, which has no gaps.
const stamp = (ms) => {
  const d = new Date(ms);
  return `1|${two(d.getUTCDate())}.${two(d.getUTCMonth() + 1)}.${d.getUTCFullYear()}|` +
    `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}|`;
};
const iso = (ms) => new Date(ms).toISOString().slice(0, 19);

// One run's records. `run`: { at, dir, limit, outcome, total, edit: { dir?, limit? } }
function records(run) {
  const lines = [];
  let t = run.at;
  const r = (text) => lines.push(stamp(t) + text);
  const dir = run.edit?.dir ?? run.dir;
  const limit = run.edit?.limit ?? run.limit;
  r("Start Up AGENTE");
  r("Who: vorla");
  r("path = " + run.dir);
  r("size = " + run.limit);
  if (run.edit?.dir) r("path = " + run.edit.dir);
  if (run.edit?.limit) r("size = " + run.edit.limit);
  const shutDown = (n) => {
    r("Num. of messages: " + n);
    r("Num. of warnings: 0");
    r("ShutDown Agente of vorla");
  };
  if (run.outcome === "not_started") {
    shutDown(4);
    return lines;
  }
  t += 2000;
  r("ricerca *.* in " + dir);
  if (run.outcome === "failed_unlisted") {
    r("totsize=0");
    r("fine cancellazione");
    shutDown(7);
    return lines;
  }
  r(". size=0");
  r(".. size=0");
  const half = Math.floor(run.total / 2);
  r(`scan-a.pdf size=${half}`);
  if (run.outcome === "ended_from_outside") return lines;
  r(`scan-b.pdf size=${run.total - half}`);
  r("totsize=" + run.total);
  if (run.outcome === "failed_limit") return lines;
  if (run.outcome === "emptied" || run.outcome === "entries_stayed") {
    r("windeltree " + dir);
    if (run.outcome === "entries_stayed") {
      r("delete " + dir + "scan-b.pdf");
      r("file deleted: no");
    }
  }
  r("fine cancellazione");
  shutDown(10);
  return lines;
}

// The outcome vorla-log names for a run made here.
const named = (o) => (o.startsWith("failed") ? "failed" : o);

const MB = 1000000;
const logs = new Map(); // machine → runs
const add = (machine, run) => {
  if (!logs.has(machine)) logs.set(machine, []);
  logs.get(machine).push(run);
};

// A spool that grows by `grow` bytes a run and is emptied once over its limit.
function spool(machine, dir, limitMb, grow, runs, from, every, problems = {}) {
  let total = 0;
  for (let i = 0; i < runs; i++) {
    const at = from + i * every;
    total += grow;
    let outcome = total / MB > limitMb ? "emptied" : "under_limit";
    if (problems[i]) outcome = problems[i];
    const run = { at, dir, limit: String(limitMb), outcome, total };
    add(machine, run);
    if (outcome === "emptied") total = 0;
    if (outcome === "entries_stayed") total = grow;
  }
}

const hour = 3600 * 1000;
let now;
if (kind === "board") {
  const from = Date.UTC(2027, 0, 8, 0, 0, 0);
  now = Date.UTC(2027, 0, 10, 12, 0, 0);
  // pc1: a 1 MB spool that runs hourly and last failed to be listed; a 500 MB scanner inbox whose last
  // run's limit box was edited to 1; a 3 MB one, fine.
  spool("pc1", "C:\\spool\\", 1, 400000, 60, from, hour, { 59: "failed_unlisted", 30: "ended_from_outside" });
  spool("pc1", "D:\\Scans\\", 500, 60 * MB, 30, from + 600000, 2 * hour);
  spool("pc1", "C:\\Temp\\small\\", 3, 700000, 60, from + 1200000, hour, { 10: "not_started" });
  // pc2: a 20 MB print queue whose last run left a file; a 5 MB one no run reached for two days;
  // a limit that is no number; a queue whose last run was ended from outside; an archive far below its limit.
  spool("pc2", "C:\\print\\", 20, 6 * MB, 60, from + 300000, hour, { 59: "entries_stayed", 20: "failed_unlisted" });
  spool("pc2", "E:\\old\\", 5, 2 * MB, 12, from, hour);
  add("pc2", { at: from + 5 * hour + 900000, dir: "C:\\inbox\\", limit: "abc", outcome: "failed_limit", total: 5 * MB });
  spool("pc2", "C:\\queue\\", 10, 3 * MB, 50, from + 1500000, hour, { 49: "ended_from_outside" });
  // A limit far above every total (4.4 MB at most under 500 MB): the totals must still not lie on the zero line.
  spool("pc2", "D:\\archive\\", 500, 400000, 11, from + 2 * hour + 420000, 5 * hour);
  add("pc1", { at: from + 59 * hour + 600000, dir: "D:\\Scans\\", limit: "500", edit: { limit: "1" },
               outcome: "emptied", total: 6 * MB });
} else {
  const from = Date.UTC(2026, 8, 1, 0, 0, 0);
  now = from + 2000 * hour;
  for (let m = 1; m <= 4; m++) {
    for (let d = 1; d <= 5; d++) {
      const limit = [1, 3, 20, 100, 500][d - 1];
      const problems = {};
      const seed = m * 7 + d;
      for (let i = 0; i < 2000; i++) {
        const k = (i * 31 + seed * 17) % 97;
        if (k === 0) problems[i] = "entries_stayed";
        else if (k === 1) problems[i] = "failed_unlisted";
        else if (k === 2) problems[i] = "ended_from_outside";
      }
      // Runs a few minutes apart that fail one after the other: their marks must not cover each other.
      problems[1000] = problems[1001] = "failed_unlisted";
      problems[1002] = "entries_stayed";
      const every = d === 5 ? hour / 12 : hour; // and one directory whose runs come every five minutes
      spool(`pc${m}`, `C:\\dir${d}\\`, limit, Math.floor((limit * MB) / 7), 2000, from + d * 60000, every, problems);
    }
  }
}

const expected = { now: iso(now), runs: [] };
for (const [machine, runs] of logs) {
  runs.sort((a, b) => a.at - b.at);
  const text = ["", "             *** File di Log creato in data: 01.01.2027 - 00:00:00 ***", ""];
  for (const run of runs) {
    text.push(...records(run), "", "");
    expected.runs.push({ machine, start: iso(run.at), directory: run.edit?.dir ?? run.dir,
                         outcome: named(run.outcome), limit: run.edit?.limit ?? run.limit });
  }
  mkdirSync(join(out, machine), { recursive: true });
  writeFileSync(join(out, machine, "vorla.LOG"), text.join("\r\n") + "\r\n", "latin1");
}
writeFileSync(join(out, "expected.json"), JSON.stringify(expected));
