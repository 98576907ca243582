#!/usr/bin/env node
// The benchmarks of the real binary, run as a host runs it (over standard
// input and output), in sections, all of them by default, in this order:
//   export    one-shot (spawn, initialize, create_project, add_screen, export,
//             exit), the first export of a fresh server, and an export in a
//             warm server, for three canvas sizes, next to the peer programs
//             that draw the same screen with Pillow and with sharp, one-shot
//             (../shared/peers by default, or $PEERS_DIR), in the same run, the
//             one-shots in a random order each round;
//   big       the export of every store preset as a group of ten screens: wall
//             time, the server's peak memory, ping round trips during it; then
//             a cancelled export: files written after the cancellation was sent;
//   check     check_project of a 40-screen project (four groups of ten screens,
//             ten different screenshots) in a fresh server and in a warm one;
//   overview  render_preview of a whole group (the overview) against ten single
//             previews of its screens, at three sizes: time, CPU time and peak
//             memory, in fresh servers and warm;
//   session   one long session, as a host holds it: add_screen (importing a
//             screenshot never seen before), render_preview and remove in turn,
//             2,000 calls ($SESSION_CALLS), with the server's resident memory
//             every 100 calls, so that growth with every new image shows;
//   startup   spawn, initialize, tools/list (with the harness's own spawn time
//             and the binary's library loading for comparison), and the whole
//             session to its exit at the end of input: wall and CPU time.
// Usage: node scripts/bench-export.mjs [runs] [--only <section>,...] [--skip <section>,...]
//   (binary: $PANELORA_BIN or build/panelora-mcp; runs: 5)
// The peers run on Pillow ($PEERS_PYTHON, default /usr/bin/python3) and sharp
// (bench/peers, or $SHARP_DIR): `bash scripts/install-deps.sh --peers` installs both.
// SKIP_PEERS=1 leaves the peers out of the export section, SKIP_BIG=1 skips the
// big section; ONLY_STARTUP=1 and ONLY_CHECK=1 stand for --only startup and
// --only check. Peak memory and CPU times are read from /proc (Linux only;
// elsewhere they print as —); the session's resident memory comes from `ps` there.
// The check and session sections draw their screenshots with the end-to-end
// client's pngImage (tests/e2e: `make e2e-deps` installs what it imports).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, childrenCpuSeconds, median, now, peers, peersPython, screenshot, Server, sharpDir } from './bench-server.mjs';

const sectionNames = ['export', 'big', 'check', 'overview', 'session', 'startup'];

// The runs and the sections to run, from the command line and the environment.
function options() {
  let runs = 5;
  let only = sectionNames, skip = [];
  const names = (text) => {
    const list = (text || '').split(',').filter(Boolean);
    const unknown = list.filter((name) => !sectionNames.includes(name));
    if (!list.length || unknown.length) {
      console.error(`Sections are ${sectionNames.join(', ')}; not "${unknown.join(',') || text || ''}".`);
      process.exit(2);
    }
    return list;
  };
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i++) {
    const [flag, value] = args[i].split('=', 2);
    if (flag === '--only') only = names(value ?? args[++i]);
    else if (flag === '--skip') skip = skip.concat(names(value ?? args[++i]));
    else if (/^\d+$/.test(args[i])) runs = Number(args[i]);
    else {
      console.error(`Usage: node scripts/bench-export.mjs [runs] [--only <section>,...] [--skip <section>,...]`);
      process.exit(2);
    }
  }
  if (process.env.ONLY_STARTUP) only = ['startup'];
  if (process.env.ONLY_CHECK) only = ['check'];
  if (process.env.SKIP_BIG) skip.push('big');
  return { runs, sections: sectionNames.filter((name) => only.includes(name) && !skip.includes(name)) };
}
const { runs, sections } = options();
const sizes = [[1320, 2868], [1024, 500], [5244, 2950]];
const secs = (x) => (x === undefined ? '—' : `${x.toFixed(3)} s`);

const design = (project, group) => ({
  project, group, screenshot_path: screenshot, top_text: 'Track every habit', bottom_text: 'Build streaks that last',
  top_text_style: { size: 7.5, weight: 'bold', color: '#FFFFFF' },
  bottom_text_style: { size: 4.5, weight: 'medium', color: '#FFFFFF' },
  background: { kind: 'gradient', gradient_start: '#6366F1', gradient_end: '#0EA5E9', gradient_angle: 180 },
  corner_radius: 8, shadow: true,
});

// The ids in add_group's and add_screen's replies: "..., group: <id>", "..., screen: <id>".
const groupId = (result) => /group: ([0-9A-Fa-f-]+)/.exec(result.content[0].text)?.[1];
const screenId = (result) => /screen: ([0-9A-Fa-f-]+)/.exec(result.content[0].text)?.[1];

// A project with one group of the given size and one screen; gives its path.
async function makeProject(server, dir, width, height) {
  const project = join(dir, 'Bench.panelora');
  await server.call('create_project', { project, overwrite: true, groups: [] });
  const added = await server.call('add_group', { project, platform: 'ios', kind: 'screenshots', width, height });
  const group = groupId(added);
  await server.call('add_screen', design(project, group));
  return project;
}

async function oneShot(dir, width, height) {
  const start = now();
  const server = new Server();
  await server.initialize();
  const project = await makeProject(server, dir, width, height);
  const exportStart = now();
  await server.call('export', { project, folder: join(dir, 'out'), format: 'png' });
  const first = now() - exportStart;
  await server.close();
  return { total: now() - start, first };
}

// A copy of `items` in random order (Fisher-Yates).
function shuffled(items) {
  const copy = [...items];
  for (let i = copy.length - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

function peer(command, args, width, height, dir) {
  const out = join(dir, `peer-${width}x${height}.png`);
  const start = now();
  const run = spawnSync(command, [...args, out, String(width), String(height), 'png'],
    { cwd: peers, stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, SHARP_DIR: sharpDir } });
  if (run.status !== 0) return undefined;
  return now() - start;
}

// One-shot, first and warm exports at each size, next to the peers. Each
// round runs the three one-shots in an order of its own, drawn at random, so
// that no program always starts as one other program left the machine: a
// process's first touch of fresh memory can be several times slower just
// after another one freed a lot (on a virtual machine that hands freed memory
// back to its host, ours at 1024 x 500 took 36-48 ms right after the peers'
// runs and 22-24 ms without them, and 80-150 ms at 5244 x 2950 right after
// sharp's instead of 50 ms).
async function exportSizes(dir) {
  console.log('\ncanvas       ours one-shot  ours first export  ours warm export  Pillow one-shot  sharp one-shot  vs Pillow  vs sharp');
  const sharpReady = sharpDir !== undefined;
  for (const [width, height] of sizes) {
    const shots = [];
    const pillow = [], sharpTimes = [];
    const programs = [async () => shots.push(await oneShot(dir, width, height))];
    if (!process.env.SKIP_PEERS) {
      programs.push(async () => pillow.push(peer(peersPython, ['pillow.py'], width, height, dir)));
      if (sharpReady) programs.push(async () => sharpTimes.push(peer('node', ['sharp.mjs'], width, height, dir)));
    }
    for (let i = 0; i < runs; i++) {
      for (const run of shuffled(programs)) await run();
    }
    const warmServer = new Server();
    await warmServer.initialize();
    const project = await makeProject(warmServer, dir, width, height);
    const warm = [];
    for (let i = 0; i < runs + 1; i++) {
      const start = now();
      await warmServer.call('export', { project, folder: join(dir, 'warm'), format: 'png' });
      if (i > 0) warm.push(now() - start);
    }
    await warmServer.close();
    const ours = median(shots.map((s) => s.total));
    const p = pillow.length && !pillow.includes(undefined) ? median(pillow) : undefined;
    const s = sharpTimes.length && !sharpTimes.includes(undefined) ? median(sharpTimes) : undefined;
    console.log([`${width}×${height}`.padEnd(12), secs(ours).padEnd(14), secs(median(shots.map((x) => x.first))).padEnd(18),
      secs(median(warm)).padEnd(17), secs(p).padEnd(16), secs(s).padEnd(15),
      (p ? `${(p / ours).toFixed(2)}×` : '—').padEnd(10), s ? `${(s / ours).toFixed(2)}×` : '—'].join(' '));
  }
}

const sectionRuns = { export: exportSizes, big: bigExport, check: checkProject, overview, session: longSession, startup };

async function main() {
  if (sections.some((name) => name === 'export' || name === 'big') && !existsSync(screenshot)) {
    console.error(`No peers' screenshot at ${screenshot}: set PEERS_DIR to the peers' folder.`);
    process.exit(1);
  }
  const dir = mkdtempSync(join(tmpdir(), 'panelora-bench-'));
  try {
    console.log(`binary ${bin}; medians of ${runs} runs; sections: ${sections.join(', ')}`);
    for (const name of sections) await sectionRuns[name](dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Every preset as a group of ten screens.
async function bigProject(server, dir) {
  const project = join(dir, 'All.panelora');
  await server.call('create_project', { project, overwrite: true, groups: [] });
  // list_presets: a heading "(platform: P, kind: K)" per section, then "  id: name W × H" lines.
  const presets = [];
  let section;
  for (const line of (await server.call('list_presets', {})).content[0].text.split('\n')) {
    const heading = /\(platform: (\w+), kind: (\w+)\)/.exec(line);
    if (heading) section = { platform: heading[1], kind: heading[2] };
    else if (section && /^ {2}\S+: /.test(line)) presets.push({ ...section, id: line.trim().split(':')[0] });
  }
  const ids = presets.map((p) => p.id);
  for (const preset of presets) {
    const added = await server.call('add_group', { project, platform: preset.platform, kind: preset.kind, preset: preset.id });
    const group = groupId(added);
    for (let i = 0; i < 10; i++) await server.call('add_screen', design(project, group));
  }
  return { project, screens: ids.length * 10 };
}

function countFiles(folder) {
  if (!existsSync(folder)) return 0;
  let n = 0;
  for (const entry of readdirSync(folder, { recursive: true })) if (statSync(join(folder, entry)).isFile()) n++;
  return n;
}

async function bigExport(dir) {
  const server = new Server();
  await server.initialize();
  const { project, screens } = await bigProject(server, dir);
  const folder = join(dir, 'all');
  // The export, with a ping every 100 ms.
  const start = now();
  const exported = server.request('tools/call', { name: 'export', arguments: { project, folder, format: 'png' } });
  let done = false;
  exported.then(() => { done = true; });
  const pings = [];
  while (!done) {
    await new Promise((r) => setTimeout(r, 100));
    if (done) break;
    const sent = now();
    await server.request('ping');
    pings.push(now() - sent);
  }
  const reply = await exported;
  const wall = now() - start;
  const peak = server.peakMB();
  const files = countFiles(folder);
  console.log(`\nexport of ${screens} screens (every preset × 10): ${secs(wall)} wall, ${files} files, peak memory ${peak ? peak.toFixed(0) + ' MB' : '—'}` +
    `${reply.result?.isError ? ' (FAILED)' : ''}`);
  console.log(`ping during it: ${pings.length} pings, slowest ${secs(Math.max(...pings, 0))}, median ${secs(median(pings.length ? pings : [0]))}`);

  // Cancel a second export after about a second; count the files written after that.
  const cancelFolder = join(dir, 'cancelled');
  const call = server.request('tools/call', { name: 'export', arguments: { project, folder: cancelFolder, format: 'png' } });
  let answered = false;
  call.then(() => { answered = true; });
  await new Promise((r) => setTimeout(r, 1000));
  const before = countFiles(cancelFolder);
  server.notify('notifications/cancelled', { requestId: call.id, reason: 'bench' });
  const sentCancel = now();
  const pong = await server.request('ping');  // answered once the reader has seen the cancellation
  const pongTime = now() - sentCancel;
  await new Promise((r) => setTimeout(r, 2000));
  const after = countFiles(cancelFolder);
  console.log(`cancelled export: ${before} files when cancelled, ${after} two seconds later (${after - before} after), ` +
    `ping after the cancel ${secs(pongTime)}${pong.result ? '' : ' (no pong)'}, reply to the cancelled call: ${answered ? 'yes' : 'none'}`);
  await server.close();
}

// check_project of four groups of ten screens (iPhone, iPad, Android phone,
// Mac), with ten different screenshots (the peers' screenshot with a band of
// another colour): the first call of a fresh server (which loads the drawing
// code and decodes the screenshots) and calls to a warm one.
async function checkProject(dir) {
  const { pngImage } = await import('../tests/e2e/client.mjs');
  const shots = [];
  for (let i = 0; i < 10; i++) {
    const file = join(dir, `shot-${i}.png`);
    writeFileSync(file, pngImage(1206, 2622, (x, y) => (y > 200 * i && y < 200 * i + 180 ? [20 * i, 90, 200] : [240, 242, 246])));
    shots.push(file);
  }
  const project = join(dir, 'Check.panelora');
  const builder = new Server();
  await builder.initialize();
  await builder.call('create_project', { project, overwrite: true, groups: [] });
  for (const [platform, preset] of [['ios', 'iphone-1320'], ['ios', 'ipad-13'], ['android', 'play-phone'], ['macos', 'mac-2880']]) {
    const group = groupId(await builder.call('add_group', { project, platform, kind: 'screenshots', preset }));
    for (let i = 0; i < 10; i++) await builder.call('add_screen', { ...design(project, group), screenshot_path: shots[i] });
  }
  await builder.close();
  const fresh = [], warm = [];
  let summary = '';
  for (let run = 0; run < Math.max(3, runs); run++) {
    const server = new Server();
    await server.initialize();
    let start = now();
    const reply = await server.call('check_project', { project });
    fresh.push(now() - start);
    summary = reply.content[0].text.split('\n')[0];
    for (let i = 0; i < 3; i++) {
      start = now();
      await server.call('check_project', { project });
      warm.push(now() - start);
    }
    await server.close();
  }
  console.log(`\ncheck_project of 40 screens: fresh server ${secs(median(fresh))}, warm ${secs(median(warm))} (medians; "${summary}")`);
}

// Startup, next to what this harness takes to spawn a program that does
// nothing (true, found on PATH) and the server's binary printing its version (loading
// its libraries, then exiting): alternating, in the same run. The whole
// session goes on to the end of input and the exit; its CPU time is what
// the ended children of this process have used (/proc/self/stat).
async function startup() {
  const times = [], sessions = [], floor = [], loading = [];
  let cpu = 0;
  const run = async (command, args) => {
    const start = now();
    const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    await new Promise((done) => child.on('exit', done));
    return now() - start;
  };
  const count = 30;
  for (let i = 0; i < count; i++) {
    const cpuBefore = childrenCpuSeconds();
    const start = now();
    const server = new Server();
    await server.initialize();
    await server.request('tools/list');
    times.push(now() - start);
    await server.close();
    sessions.push(now() - start);
    cpu += childrenCpuSeconds() - cpuBefore;
    floor.push(await run('true', []));
    loading.push(await run(bin, ['--version']));
  }
  const ms = (xs) => `${(1000 * median(xs)).toFixed(1)} ms`;
  console.log(`\nstartup (spawn → initialize → tools/list): median ${ms(times)}` +
    ` (same harness: spawning true ${ms(floor)}, the binary's --version ${ms(loading)})`);
  console.log(`whole session (to the exit at the end of input): median ${ms(sessions)} wall, ` +
    `${Number.isNaN(cpu) ? '—' : `${(1000 * cpu / count).toFixed(1)} ms`} CPU per session (mean of ${count})`);
}

// The overview against single previews. Groups: ten screens at 1320×2868
// (iPhone), at 2064×2752 (iPad) and at 5244×2950 (the largest preset, whose
// screens an export renders two at a time within its 512 MB budget), each
// screen with the peers' sample screenshot (the placeholder without it), a
// caption and a gradient. Each measurement runs in a fresh server: the timed
// call(s), then the same again ("warm"; the first call of a fresh server also
// waits for the drawing module to load), then the peak memory; CPU time,
// which load on the machine does not stretch as it does wall time, beside
// the wall time.
async function overview(dir) {
  const screensPerGroup = 10;
  const makeGroup = async (width, height) => {
    const server = await new Server().start();
    const project = join(dir, `Overview-${width}x${height}.panelora`);
    await server.call('create_project', { project, overwrite: true, groups: [] });
    const group = groupId(await server.call('add_group', { project, platform: 'ios', kind: 'screenshots', width, height }));
    const screens = [];
    for (let i = 0; i < screensPerGroup; i++) {
      const result = await server.call('add_screen', {
        project, group,
        ...(existsSync(screenshot) ? { screenshot_path: screenshot } : {}),
        top_text: `Track every habit, day ${i + 1}`, bottom_text: 'Build streaks that last',
        top_text_style: { size: 7.5, weight: 'bold', color: '#FFFFFF' },
        background: { kind: 'gradient', gradient_start: '#6366F1', gradient_end: '#0EA5E9', gradient_angle: 180 + i * 10 },
        corner_radius: 8, shadow: true,
      });
      screens.push(screenId(result));
    }
    await server.close();
    return { project, group, screens };
  };
  // `work(server)` in a fresh server, then again in the same one.
  const measure = async (work) => {
    const server = await new Server().start();
    let cpuBefore = server.cpuSeconds();
    let start = now();
    const info = await work(server);
    const fresh = now() - start, cpu = server.cpuSeconds() - cpuBefore;
    cpuBefore = server.cpuSeconds();
    start = now();
    await work(server);
    const warm = now() - start, cpuWarm = server.cpuSeconds() - cpuBefore;
    const peak = server.peakMB();
    await server.close();
    return { fresh, warm, cpu, cpuWarm, peak, info };
  };
  const previewBytes = (result) => Buffer.from(result.content[1].data, 'base64').length;
  const whole = ({ project, group }) => async (server) =>
    `${previewBytes(await server.call('render_preview', { project, group }))} bytes`;
  const singles = ({ project, screens }) => async (server) => {
    let bytes = 0;
    for (const screen of screens) bytes += previewBytes(await server.call('render_preview', { project, screen }));
    return `${bytes} bytes in all`;
  };
  const idle = async (server) => { await server.request('tools/list'); return ''; };
  const row = (label, results) => {
    const shown = (key, digits, unit) => {
      const xs = results.map((r) => r[key]).filter((x) => x !== undefined && !Number.isNaN(x));
      return xs.length ? `${median(xs).toFixed(digits)} ${unit}` : '—';
    };
    console.log([label.padEnd(44), shown('fresh', 3, 's').padEnd(10), shown('cpu', 2, 's').padEnd(10),
      shown('warm', 3, 's').padEnd(10), shown('cpuWarm', 2, 's').padEnd(10), shown('peak', 0, 'MB').padEnd(9),
      results[0].info].join(' '));
  };
  const timed = async (work) => {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measure(work));
    return results;
  };
  console.log(`\noverview against single previews (medians of ${runs} fresh servers; screenshot: ` +
    `${existsSync(screenshot) ? screenshot : 'none, the placeholder'})`);
  console.log(`${'call'.padEnd(44)} ${'fresh'.padEnd(10)} ${'fresh CPU'.padEnd(10)} ${'warm'.padEnd(10)} ` +
    `${'warm CPU'.padEnd(10)} ${'peak'.padEnd(9)} image`);
  row('idle server (initialize, tools/list)', await timed(idle));
  for (const [width, height] of [[1320, 2868], [2064, 2752], [5244, 2950]]) {
    const group = await makeGroup(width, height);
    row(`overview of ${screensPerGroup} at ${width}×${height} (1600)`, await timed(whole(group)));
    row(`${screensPerGroup} single previews at ${width}×${height} (900)`, await timed(singles(group)));
  }
}

// One long session: add_screen importing a screenshot never seen before
// (645×1398, a gradient shifted by its number, made before the call and
// not timed), render_preview of that screen, and its removal, in turn.
async function longSession(dir) {
  const calls = Number(process.env.SESSION_CALLS || 2000);
  const { pngImage } = await import('../tests/e2e/client.mjs');
  const [width, height] = [645, 1398];
  const pixel = new Uint8Array(3);
  const shot = (seed) => pngImage(width, height, (x, y) => {
    pixel[0] = Math.floor((x * 255) / width) ^ (seed >> 8);
    pixel[1] = Math.floor((y * 255) / height);
    pixel[2] = (x + y + seed) & 0xFF;
    return pixel;
  });
  const server = await new Server().start();
  const project = join(dir, 'Session.panelora');
  await server.call('create_project', { project, overwrite: true });
  const group = JSON.parse(readFileSync(join(project, 'project.json'), 'utf8')).groups[0].id;
  console.log(`\nlong session: add_screen (a new screenshot), render_preview, remove, in turn; ${calls} calls`);
  const row = (done, seconds) => {
    const rss = server.residentMB();
    console.log(`${String(done).padStart(6)} ${(rss === undefined ? '—' : rss.toFixed(1)).padStart(9)} ${seconds.toFixed(1).padStart(8)}`);
  };
  console.log(`${'calls'.padStart(6)} ${'RSS MB'.padStart(9)} ${'seconds'.padStart(8)}`);
  row(0, 0);
  let inCalls = 0, making = 0, screen, file;
  for (let done = 0; done < calls; done++) {
    const step = done % 3;
    if (step === 0) {
      const start = now();
      file = join(dir, `session-${done / 3}.png`);
      writeFileSync(file, shot(done / 3));
      making += now() - start;
    }
    const start = now();
    if (step === 0) screen = screenId(await server.call('add_screen', { project, group, screenshot_path: file }));
    else if (step === 1) await server.call('render_preview', { project, screen });
    else await server.call('remove', { project, screen });
    inCalls += now() - start;
    if (step === 0) unlinkSync(file);
    if ((done + 1) % 100 === 0) row(done + 1, inCalls);
  }
  await server.close();
  console.log(`(seconds in the calls; making the screenshots took ${making.toFixed(1)} s more)`);
}

main().catch((error) => { console.error(error); process.exit(1); });
