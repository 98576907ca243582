// Sessions whose calls meet the server's other threads: a ping answered in
// the middle of a long export, a cancelled export that stops between screens,
// drawing calls straight after initialize while the drawing module loads,
// calls straight behind an add_screen whose images are still being prepared,
// and standard input closed in the middle of an export.
//
// Every wait has a deadline, so that a server that never gets there fails the
// test with what was awaited instead of hanging it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  callOk, connect, makeTempDir, pngImage, sanitizerEnvironment, serverBinary, textOf, withDeadline,
} from './client.mjs';

const kScreens = 40;
const fileName = (n) => `Long_iOS_Screenshots_1290x2796_${String(n).padStart(2, '0')}.png`;
// Generous: sanitizer builds run the server several times slower.
const kDeadlineMs = 180000;
// Calls that report progress may take long; each progress report restarts
// the SDK's time limit.
const kLongCall = { timeout: kDeadlineMs, resetTimeoutOnProgress: true };

// Writes a package of `count` captioned screens, as the design app would;
// gives the id of its first screen.
function writeLongProject(project, count = kScreens) {
  mkdirSync(join(project, 'Images'), { recursive: true });
  const screens = Array.from({ length: count }, (_, i) => ({
    id: randomUUID().toUpperCase(), topText: { text: `Screen ${i + 1}` },
  }));
  const groups = [{
    id: randomUUID().toUpperCase(), platform: 'ios', kind: 'screenshots', name: '',
    canvasWidth: 1290, canvasHeight: 2796, screens,
  }];
  writeFileSync(join(project, 'project.json'),
    JSON.stringify({ version: 2, exportFormat: 'png', jpegQuality: 0.9, groups }));
  return screens[0].id;
}

describe('a session during a long export', () => {
  let session;
  let temp;
  let client;
  let project;
  let firstScreen;
  before(async () => {
    temp = makeTempDir();
    session = await connect({ cwd: temp.path });
    client = session.client;
    project = join(temp.path, 'Long.panelora');
    firstScreen = writeLongProject(project);
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('ping is answered while the export runs', async () => {
    const folder = join(temp.path, 'pinged');
    let started;
    const firstFile = new Promise((resolve) => { started = resolve; });
    let exportDone = false;
    const exported = client.callTool({ name: 'export', arguments: { project, folder } }, undefined, {
      ...kLongCall, onprogress: () => started(),
    }).then((result) => { exportDone = true; return result; });
    await withDeadline(Promise.race([
      firstFile,
      exported.then((result) => { throw new Error(`the export ended before its first file: ${textOf(result)}`); }),
    ]), kDeadlineMs, 'the first exported file');
    await withDeadline(client.ping(), kDeadlineMs, 'the ping reply');
    assert.equal(exportDone, false, 'the ping waited for the export');
    const result = await withDeadline(exported, kDeadlineMs, 'the end of the export');
    assert.equal(result.isError, false, textOf(result));
    assert.equal(readdirSync(folder).length, kScreens);
  });

  test('a cancelled export gets no reply and writes no later file', async () => {
    const folder = join(temp.path, 'cancelled');
    const controller = new AbortController();
    const call = client.callTool({ name: 'export', arguments: { project, folder } }, undefined, {
      ...kLongCall,
      signal: controller.signal,
      onprogress: ({ progress }) => { if (progress >= 2) controller.abort('enough'); },
    });
    await withDeadline(assert.rejects(call), kDeadlineMs, 'the cancelled export');
    // Calls run in order: this reply comes once the export has stopped.
    await withDeadline(callOk(client, 'describe_project', { project }), kDeadlineMs, 'describe_project');
    const written = readdirSync(folder).filter((name) => name.endsWith('.png')).sort();
    assert.ok(written.length >= 2 && written.length < kScreens, `${written.length} files written`);
    // The files written are the first ones, with no gap.
    assert.deepEqual(written, Array.from({ length: written.length }, (_, i) => fileName(i + 1)));
    assert.equal(existsSync(join(folder, fileName(kScreens))), false);
  });

  // The drawing module loads once initialize is answered; a call that draws
  // meanwhile waits for it and draws what it would draw later.
  test('drawing calls straight after initialize wait for the drawing module', async () => {
    const args = { project, screen: firstScreen, max_size: 400 };
    const fresh = await connect({ cwd: temp.path });
    try {
      const [preview, described] = await withDeadline(Promise.all([
        fresh.client.callTool({ name: 'render_preview', arguments: args }),
        fresh.client.callTool({ name: 'describe_project', arguments: { project } }),
      ]), kDeadlineMs, 'the first calls of a fresh server');
      assert.equal(preview.isError, false, textOf(preview));
      assert.equal(described.isError, false, textOf(described));
      assert.doesNotMatch(fresh.stderrText(), /did not load/);
      const later = await withDeadline(callOk(client, 'render_preview', args), kDeadlineMs, 'a later preview');
      assert.deepEqual(preview.content, later.content);
    } finally {
      await fresh.close();
    }
  });

  test('standard input closed in the middle of an export: the export ends, then the server', async () => {
    const shortProject = join(temp.path, 'Short.panelora');
    const screens = 6;
    writeLongProject(shortProject, screens);
    const folder = join(temp.path, 'closed');
    const child = spawn(serverBinary, [], {
      cwd: temp.path, env: { ...process.env, ...sanitizerEnvironment() }, stdio: ['pipe', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let progressed;
    const firstProgress = new Promise((resolve) => { progressed = resolve; });
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      if (stdout.includes('"notifications/progress"')) progressed();
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.stdin.on('error', () => {});  // a server that died early is reported below
    const exited = new Promise((resolve, reject) => {
      child.on('error', reject);
      child.on('close', (code, signal) => resolve({ code, signal }));
    });
    try {
      const messages = [
        { jsonrpc: '2.0', id: 1, method: 'initialize',
          params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'e2e', version: '1' } } },
        { jsonrpc: '2.0', method: 'notifications/initialized' },
        { jsonrpc: '2.0', id: 2, method: 'tools/call',
          params: { name: 'export', arguments: { project: shortProject, folder }, _meta: { progressToken: 'p' } } },
      ];
      child.stdin.write(messages.map((message) => `${JSON.stringify(message)}\n`).join(''));
      await withDeadline(Promise.race([firstProgress, exited]), kDeadlineMs, 'the first progress notification');
      child.stdin.end();
      const { code, signal } = await withDeadline(exited, kDeadlineMs, 'the server to exit');
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, stderr);
    } finally {
      child.kill('SIGKILL');
    }
    // Every line read before the end of input is answered.
    const replies = stdout.trim().split('\n').map((line) => JSON.parse(line)).filter((m) => m.id === 2);
    assert.equal(replies.length, 1);
    assert.equal(replies[0].result.isError, false, JSON.stringify(replies[0].result));
    assert.equal(readdirSync(folder).length, screens);
  });
});

// add_screen imports a screenshot and has its images prepared on other
// threads after it replies; a preview and an export sent at once behind it
// must come out as they do when each call waits for the one before.
describe('calls straight behind add_screen', () => {
  let temp;
  let group;
  let firstScreen;
  before(async () => {
    temp = makeTempDir();
    const template = join(temp.path, 'template');
    mkdirSync(template);
    writeFileSync(join(template, 'shot.png'), pngImage(300, 640, (x, y) => [x % 256, (2 * y) % 256, (x + y) % 256]));
    await withDeadline((async () => {
      const setup = await connect({ cwd: template });
      try {
        await callOk(setup.client, 'create_project', {
          project: 'Shop', groups: [{ platform: 'android', kind: 'screenshots', preset: 'play-phone' }],
        });
        const described = await callOk(setup.client, 'describe_project', { project: 'Shop' });
        group = described.structuredContent.groups[0].group;
        await callOk(setup.client, 'add_screen', {
          project: 'Shop', group, screenshot_path: 'shot.png', top_text: 'Plan trips',
        });
        const screens = (await callOk(setup.client, 'describe_project', { project: 'Shop' }))
          .structuredContent.groups[0].screens;
        firstScreen = screens[screens.length - 1].screen;
      } finally {
        await setup.close();
      }
    })(), kDeadlineMs, 'the project to be set up');
  });
  after(() => temp?.cleanup());

  // Runs add_screen, render_preview and export on a fresh server in a copy of
  // the template, all sent at once or each after the one before.
  async function run(name, atOnce) {
    const folder = join(temp.path, name);
    cpSync(join(temp.path, 'template'), folder, { recursive: true });
    const calls = [
      ['add_screen', { project: 'Shop', group, screenshot_path: 'shot.png', top_text: 'Share the costs' }],
      ['render_preview', { project: 'Shop', screen: firstScreen, max_size: 500 }],
      ['export', { project: 'Shop', folder: 'out' }],
    ];
    const session = await connect({ cwd: folder });
    try {
      const call = ([tool, args]) => session.client.callTool({ name: tool, arguments: args }, undefined, kLongCall);
      let results;
      if (atOnce) {
        results = await withDeadline(Promise.all(calls.map(call)), kDeadlineMs, `the calls of ${name}`);
      } else {
        results = [];
        for (const c of calls) results.push(await withDeadline(call(c), kDeadlineMs, `${c[0]} of ${name}`));
      }
      for (const result of results) assert.equal(result.isError, false, textOf(result));
      const [added, preview, exported] = results;
      const out = join(folder, 'out');
      return {
        added: textOf(added).replace(/[0-9A-F]{8}-[0-9A-F-]{27}/g, '<id>'),
        preview: preview.content,
        files: exported.structuredContent.files,
        bytes: exported.structuredContent.files.map((file) => readFileSync(join(out, file)).toString('base64')),
      };
    } finally {
      await session.close();
    }
  }

  test('a preview and an export sent at once behind add_screen match the calls made one by one', async () => {
    const oneByOne = await run('one-by-one', false);
    const atOnce = await run('at-once', true);
    assert.equal(oneByOne.files.length, 2);
    assert.deepEqual(atOnce.files, oneByOne.files);
    assert.equal(atOnce.added, oneByOne.added);
    assert.deepEqual(atOnce.preview, oneByOne.preview);
    atOnce.bytes.forEach((bytes, i) => assert.ok(bytes === oneByOne.bytes[i], `${atOnce.files[i]} differs`));
  });
});
