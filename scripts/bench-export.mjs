#!/usr/bin/env node
// Times exports of the real binary next to the peer programs that draw the same
// screen (../shared/peers by default, or $PEERS_DIR), all in one run, and
// prints the figures side by side:
//   - one-shot (spawn, initialize, create_project, add_screen, export, exit),
//     the first export of a fresh server, and an export in a warm server, for
//     three canvas sizes, against Pillow and sharp one-shot;
//   - the export of every store preset as a group of ten screens: wall time,
//     the server's peak memory, ping round trips during it;
//   - a cancelled export: files written after the cancellation was sent;
//   - check_project of a 40-screen project (four groups of ten screens, ten
//     different screenshots) in a fresh server and in a warm one;
//   - startup: spawn, initialize, tools/list (with the harness's own spawn
//     time and the binary's library loading for comparison).
// Usage: node scripts/bench-export.mjs [runs]   (binary: $PANELORA_BIN or build/panelora-mcp)
// The peers run on Pillow ($PEERS_PYTHON, default /usr/bin/python3) and sharp
// (bench/peers, or $SHARP_DIR): `bash scripts/install-deps.sh --peers` installs both.
// Set SKIP_PEERS=1 to leave the peers out, SKIP_BIG=1 to leave the 220-screen export out,
// ONLY_STARTUP=1 to time the startup alone, ONLY_CHECK=1 check_project alone.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, median, now, peers, peersPython, screenshot, Server, sharpDir } from './bench-server.mjs';

const runs = Number(process.argv[2] || 5);
const sizes = [[1320, 2868], [1024, 500], [5244, 2950]];
const secs = (x) => (x === undefined ? '—' : `${x.toFixed(3)} s`);

const design = (project, group) => ({
  project, group, screenshot_path: screenshot, top_text: 'Track every habit', bottom_text: 'Build streaks that last',
  top_text_style: { size: 7.5, weight: 'bold', color: '#FFFFFF' },
  bottom_text_style: { size: 4.5, weight: 'medium', color: '#FFFFFF' },
  background: { kind: 'gradient', gradient_start: '#6366F1', gradient_end: '#0EA5E9', gradient_angle: 180 },
  corner_radius: 8, shadow: true,
});

// The id in add_group's reply: "..., group: <id>".
const groupId = (result) => /group: ([0-9A-Fa-f-]+)/.exec(result.content[0].text)?.[1];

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

function peer(command, args, width, height, dir) {
  const out = join(dir, `peer-${width}x${height}.png`);
  const start = now();
  const run = spawnSync(command, [...args, out, String(width), String(height), 'png'],
    { cwd: peers, stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, SHARP_DIR: sharpDir } });
  if (run.status !== 0) return undefined;
  return now() - start;
}

async function main() {
  if (!process.env.ONLY_STARTUP && !existsSync(screenshot)) {
    console.error(`No peers' screenshot at ${screenshot}: set PEERS_DIR to the peers' folder.`);
    process.exit(1);
  }
  const dir = mkdtempSync(join(tmpdir(), 'panelora-bench-'));
  try {
    if (process.env.ONLY_STARTUP) return await startup();
    if (process.env.ONLY_CHECK) return await checkProject(dir);
    console.log(`binary ${bin}; medians of ${runs} runs\n`);
    console.log('canvas       ours one-shot  ours first export  ours warm export  Pillow one-shot  sharp one-shot  vs Pillow  vs sharp');
    const sharpReady = sharpDir !== undefined;
    for (const [width, height] of sizes) {
      const shots = [];
      for (let i = 0; i < runs; i++) shots.push(await oneShot(dir, width, height));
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
      const pillow = [], sharpTimes = [];
      if (!process.env.SKIP_PEERS) {
        for (let i = 0; i < runs; i++) {
          pillow.push(peer(peersPython, ['pillow.py'], width, height, dir));
          if (sharpReady) sharpTimes.push(peer('node', ['sharp.mjs'], width, height, dir));
        }
      }
      const ours = median(shots.map((s) => s.total));
      const p = pillow.length && !pillow.includes(undefined) ? median(pillow) : undefined;
      const s = sharpTimes.length && !sharpTimes.includes(undefined) ? median(sharpTimes) : undefined;
      console.log([`${width}×${height}`.padEnd(12), secs(ours).padEnd(14), secs(median(shots.map((x) => x.first))).padEnd(18),
        secs(median(warm)).padEnd(17), secs(p).padEnd(16), secs(s).padEnd(15),
        (p ? `${(p / ours).toFixed(2)}×` : '—').padEnd(10), s ? `${(s / ours).toFixed(2)}×` : '—'].join(' '));
    }

    if (!process.env.SKIP_BIG) await bigExport(dir);
    await checkProject(dir);
    await startup();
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
// its libraries, then exiting): alternating, in the same run.
async function startup() {
  const times = [], floor = [], loading = [];
  const run = async (command, args) => {
    const start = now();
    const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    await new Promise((done) => child.on('exit', done));
    return now() - start;
  };
  for (let i = 0; i < 30; i++) {
    const start = now();
    const server = new Server();
    await server.initialize();
    await server.request('tools/list');
    times.push(now() - start);
    await server.close();
    floor.push(await run('true', []));
    loading.push(await run(bin, ['--version']));
  }
  const ms = (xs) => `${(1000 * median(xs)).toFixed(1)} ms`;
  console.log(`\nstartup (spawn → initialize → tools/list): median ${ms(times)}` +
    ` (same harness: spawning true ${ms(floor)}, the binary's --version ${ms(loading)})`);
}

main().catch((error) => { console.error(error); process.exit(1); });
