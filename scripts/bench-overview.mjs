#!/usr/bin/env node
// Times render_preview of a whole group (the overview) against ten single
// previews of the same screens, and reads the server's peak memory after each.
// Each measurement runs in a fresh server: spawn and initialize, then the
// timed call(s), then VmHWM from /proc/<pid>/status (so peak memory is Linux
// only; elsewhere it shows as —), with the CPU time of the calls from
// /proc/<pid>/stat (Linux only too), which load on the machine does not
// stretch as it does wall time. The first call of a fresh server also
// waits for the drawing module to load; "warm" repeats the same in that server.
//
// Groups: ten screens at 1320×2868 (iPhone), at 2064×2752 (iPad) and at
// 5244×2950 (the largest preset, whose screens an export renders two at a
// time within its 512 MB budget), each screen with the peers' sample
// screenshot (../shared/peers, or $PEERS_DIR; without it the placeholder is
// drawn), a caption and a gradient.
//
// Usage: node scripts/bench-overview.mjs [runs]   (binary: $PANELORA_BIN or build/panelora-mcp)
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, median, now, screenshot, Server } from './bench-server.mjs';

const runs = Number(process.argv[2] || 3);
const sizes = [[1320, 2868], [2064, 2752], [5244, 2950]];
const screensPerGroup = 10;

// A project with one group of ten screens of the given size; gives the
// project's path, the group's id and the screens' ids.
async function makeGroup(dir, width, height) {
  const server = await new Server().start();
  const project = join(dir, `Bench-${width}x${height}.panelora`);
  await server.call('create_project', { project, overwrite: true, groups: [] });
  const added = await server.call('add_group', { project, platform: 'ios', kind: 'screenshots', width, height });
  const group = /group: ([0-9A-Fa-f-]+)/.exec(added.content[0].text)[1];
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
    screens.push(/screen: ([0-9A-Fa-f-]+)/.exec(result.content[0].text)[1]);
  }
  await server.close();
  return { project, group, screens };
}

// Runs `work(server)` in a fresh server, then again in the same one: wall
// and CPU seconds for each, and the server's peak memory after both.
async function measure(work) {
  const server = await new Server().start();
  const cpuBefore = server.cpuSeconds();
  let start = now();
  const info = await work(server);
  const fresh = now() - start;
  const cpu = server.cpuSeconds() - cpuBefore;
  const cpuWarmBefore = server.cpuSeconds();
  start = now();
  await work(server);
  const warm = now() - start;
  const cpuWarm = server.cpuSeconds() - cpuWarmBefore;
  const peak = server.peakMB();
  await server.close();
  return { fresh, warm, cpu, cpuWarm, peak, info };
}

const overview = ({ project, group }) => async (server) => {
  const result = await server.call('render_preview', { project, group });
  const bytes = Buffer.from(result.content[1].data, 'base64');
  return `${bytes.length} bytes`;
};
const singles = ({ project, screens }) => async (server) => {
  let bytes = 0;
  for (const screen of screens) {
    const result = await server.call('render_preview', { project, screen });
    bytes += Buffer.from(result.content[1].data, 'base64').length;
  }
  return `${bytes} bytes in all`;
};
const idle = () => async (server) => { await server.request('tools/list'); return ''; };

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'panelora-bench-overview-'));
  try {
    console.log(`binary ${bin}; medians of ${runs} fresh servers; peak memory is VmHWM (Linux)`);
    console.log(`screenshot: ${existsSync(screenshot) ? screenshot : 'none (placeholder)'}\n`);
    const row = (label, results) => {
      const mb = results.map((r) => r.peak).filter((x) => x !== undefined);
      const cpu = (key) => {
        const xs = results.map((r) => r[key]).filter((x) => !Number.isNaN(x) && x !== undefined);
        return (xs.length ? `${median(xs).toFixed(2)} s` : '—').padEnd(10);
      };
      console.log([label.padEnd(44), `${median(results.map((r) => r.fresh)).toFixed(3)} s`.padEnd(10), cpu('cpu'),
        `${median(results.map((r) => r.warm)).toFixed(3)} s`.padEnd(10), cpu('cpuWarm'),
        (mb.length ? `${median(mb).toFixed(0)} MB` : '—').padEnd(9), results[0].info].join(' '));
    };
    console.log(`${'call'.padEnd(44)} ${'fresh'.padEnd(10)} ${'fresh CPU'.padEnd(10)} ${'warm'.padEnd(10)} ${'warm CPU'.padEnd(10)} ${'peak'.padEnd(9)} image`);
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measure(idle()));
    row('idle server (initialize, tools/list)', results);
    for (const [width, height] of sizes) {
      const group = await makeGroup(dir, width, height);
      for (const [label, work] of [
        [`overview of ${screensPerGroup} at ${width}×${height} (1600)`, overview(group)],
        [`${screensPerGroup} single previews at ${width}×${height} (900)`, singles(group)],
      ]) {
        const timed = [];
        for (let i = 0; i < runs; i++) timed.push(await measure(work));
        row(label, timed);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
