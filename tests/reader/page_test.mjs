// The reader's page as a browser shows it: headless Chromium, driven through
// ChromeDriver, opens the page that vorla-log wrote for some logs, and the
// chart's marks, its limit line and the table are checked against what
// vorla-log --json says of the same logs, where the browser drew them.
//
//   node page_test.mjs PAGE RUNS_JSONL [SCREENSHOT.png]
//
// Exit code 0 when it holds, 1 when not, 77 when no browser or driver is found.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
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

  const seen = await call("POST", `/session/${session}/execute/sync`, {
    args: [],
    script: `
      const svg = document.getElementById("chart");
      const box = svg.getBoundingClientRect();
      const view = svg.viewBox.baseVal;
      const centre = (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; };
      return {
        svg: { x: box.x, y: box.y, w: box.width, h: box.height, vw: view.width, vh: view.height,
               yMax: Number(svg.dataset.yMax), tMin: Number(svg.dataset.tMin), tMax: Number(svg.dataset.tMax),
               plot: svg.dataset.plot.split(" ").map(Number) },
        marks: [...svg.querySelectorAll("g.run")].map((g) => ({
          run: Number(g.dataset.run), start: g.dataset.start, total: g.dataset.total, outcome: g.dataset.outcome,
          failure: g.classList.contains("failure"), at: centre(g.lastElementChild) })),
        limits: [...svg.querySelectorAll("polyline.limit")].map((p) =>
          [...p.points].map((q) => { const m = p.getScreenCTM(); return [q.x * m.a + m.e, q.y * m.d + m.f]; })),
        rows: [...document.querySelectorAll("#runs tbody tr")].map((tr) => [...tr.cells].map((td) => td.textContent)),
        outside: document.querySelectorAll("script, link, img, iframe, object, embed").length,
        requests: performance.getEntriesByType("resource").length,
      };`,
  });

  const runs = readFileSync(runsPath, "utf8").trim().split("\n").map((l) => JSON.parse(l)).filter((o) => o.record === "run");
  const { svg } = seen;
  const scale = svg.w / svg.vw;
  const [left, top, right, bottom] = svg.plot;
  const yOf = (bytes) => svg.y + (bottom - ((bottom - top) * Math.max(0, bytes)) / svg.yMax) * scale;
  // The page's time scale counts seconds from its own day; only differences matter here.
  const seconds = (iso) => Date.parse(iso + "Z") / 1000;
  const dated = runs.filter((r) => r.start !== null);
  const first = Math.min(...dated.map((r) => seconds(r.start))), last = Math.max(...dated.map((r) => seconds(r.start)));
  const span = svg.tMax - svg.tMin;
  // The scale spans the runs, with a margin either side.
  check(span > last - first, `the time scale (${span} s) spans the runs (${last - first} s)`);
  const margin = (span - (last - first)) / 2;
  const xOf = (iso) => svg.x + (left + ((right - left) * (seconds(iso) - first + margin)) / span) * scale;
  const near = (a, b) => Math.abs(a - b) <= 1.5;

  check(seen.outside === 0 && seen.requests === 0, `the page loads nothing else (${seen.outside} elements, ${seen.requests} requests)`);
  check(seen.marks.length === dated.length, `a mark for each dated run: ${seen.marks.length} of ${dated.length}`);
  for (const m of seen.marks) {
    const r = runs[m.run - 1];
    const what = `run ${m.run} (${r.file}:${r.line})`;
    check(m.start === r.start, `${what}: mark's start ${m.start}, the run's ${r.start}`);
    check(m.total === (r.total_bytes === null ? "" : String(r.total_bytes)), `${what}: mark's total ${m.total}`);
    check(m.outcome === r.outcome, `${what}: mark's outcome ${m.outcome}, the run's ${r.outcome}`);
    check(m.failure === (r.outcome === "failed" || r.outcome === "ended_from_outside"), `${what}: marked as a failure or not`);
    check(near(m.at[0], xOf(r.start)), `${what}: drawn at x ${m.at[0].toFixed(1)}, its time is at ${xOf(r.start).toFixed(1)}`);
    check(near(m.at[1], yOf(r.total_bytes ?? 0)), `${what}: drawn at y ${m.at[1].toFixed(1)}, its total is at ${yOf(r.total_bytes ?? 0).toFixed(1)}`);
  }
  // Each log's limit: a step at every run with a limit, at the height of that limit.
  const files = [...new Set(runs.map((r) => r.file))];
  check(seen.limits.length === files.filter((f) => runs.some((r) => r.file === f && r.limit_mb !== null && r.start)).length,
        `a limit line for each log with a limit: ${seen.limits.length}`);
  const heights = new Set(dated.filter((r) => r.limit_mb !== null).map((r) => yOf(r.limit_mb * 1e6).toFixed(0)));
  for (const line of seen.limits) {
    for (const [, y] of line) check([...heights].some((h) => Math.abs(h - y) <= 1.5), `limit line at y ${y.toFixed(1)}: no run's limit is there`);
  }
  check(seen.rows.length === runs.length, `a table row for each run: ${seen.rows.length} of ${runs.length}`);
  const thousands = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  seen.rows.forEach((cells, i) => {
    const r = runs[i];
    const want = [String(i + 1), r.file, String(r.line), r.start ?? "cannot tell", r.directory ?? "",
                  r.total_bytes === null ? "cannot tell" : thousands(r.total_bytes),
                  r.total_mb === null ? "" : thousands(r.total_mb),
                  r.limit_mb === null ? (r.limit_text ?? "") : thousands(r.limit_mb)];
    want.forEach((w, k) => check(cells[k] === w, `row ${i + 1}, column ${k + 1}: "${cells[k]}", the run's "${w}"`));
    check(cells[8].startsWith({ under_limit: "under the limit", emptied: "emptied", entries_stayed: `${r.stayed_count} entr`,
                                failed: "failed: ", not_started: "not started: ", ended_from_outside: "ended from outside: " }[r.outcome]),
          `row ${i + 1}: outcome "${cells[8]}" for ${r.outcome}`);
    for (const name of r.stayed) check(cells[8].includes(name), `row ${i + 1}: names ${name}`);
    check(cells[9] === (r.seconds === null ? "cannot tell" : thousands(r.seconds)), `row ${i + 1}: seconds "${cells[9]}"`);
  });

  if (screenshot) writeFileSync(screenshot, Buffer.from(await call("GET", `/session/${session}/screenshot`), "base64"));
} catch (e) {
  failures++;
  console.error("FAIL: " + e.message);
} finally {
  if (session) await call("DELETE", `/session/${session}`).catch(() => {});
  driver.kill();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures === 0 ? "passed" : `${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
