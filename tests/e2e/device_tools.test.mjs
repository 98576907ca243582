// The device and app tools through the SDK client, on a machine with nothing
// running: no simulator, no emulator, no device attached.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createConnection } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { connect, makeTempDir, textOf } from './client.mjs';

// True when an adb server already listens on its usual port.
function adbServerRunning() {
  return new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port: 5037 });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

describe('device and app tools with nothing running', () => {
  let session;
  let temp;
  let client;
  let adbWasRunning;
  before(async () => {
    adbWasRunning = await adbServerRunning();
    temp = makeTempDir();
    session = await connect({ cwd: temp.path });
    client = session.client;
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
    // list_devices may have started an adb server through an installed adb; stop the one we started.
    if (!adbWasRunning && await adbServerRunning()) {
      try { execFileSync('adb', ['kill-server'], { stdio: 'ignore' }); } catch { /* no adb on PATH */ }
    }
  });

  test('tools/list offers the three tools last, with their schemas', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.slice(-3).map((t) => t.name), ['list_devices', 'capture_device', 'open_in_app']);
    const [list, capture, open] = tools.slice(-3);
    assert.deepEqual(list.inputSchema.properties, {});
    assert.equal(list.inputSchema.required, undefined);
    assert.deepEqual(Object.keys(capture.inputSchema.properties).sort(), ['clean_status_bar', 'device', 'save_to']);
    assert.equal(capture.inputSchema.properties.clean_status_bar.type, 'boolean');
    assert.equal(capture.inputSchema.required, undefined);
    assert.deepEqual(open.inputSchema.required, ['project']);
  });

  test('list_devices says that nothing is running, without an error', async () => {
    const result = await client.callTool({ name: 'list_devices', arguments: {} });
    assert.equal(result.isError, false);
    assert.equal(textOf(result),
      "Nothing is running. Boot an iOS simulator (Xcode's Simulator app) or an Android emulator, "
      + "and open the user's app on the screen to capture.");
  });

  test('capture_device fails with the boot hint and writes nothing', async () => {
    const saveTo = join(temp.path, 'shots');
    const result = await client.callTool({ name: 'capture_device', arguments: { save_to: saveTo } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result),
      'No booted iOS simulator or connected Android emulator. Boot one first, for example with '
      + '`xcrun simctl boot <udid>` and `open -a Simulator`.');
    assert.equal(result.content.length, 1);
    assert.equal(existsSync(saveTo), false);
  });

  test('open_in_app names the missing package, with the extension added', async () => {
    const result = await client.callTool({ name: 'open_in_app', arguments: { project: 'Missing' } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), `No Panelora project at ${join(temp.path, 'Missing.panelora')}.`);

    // A package folder without project.json is not a project either.
    mkdirSync(join(temp.path, 'Empty.panelora'));
    const empty = await client.callTool({ name: 'open_in_app', arguments: { project: 'Empty.panelora' } });
    assert.equal(textOf(empty), `No Panelora project at ${join(temp.path, 'Empty.panelora')}.`);

    const missing = await client.callTool({ name: 'open_in_app', arguments: {} });
    assert.equal(missing.isError, true);
    assert.equal(textOf(missing), 'Missing "project".');
  });
});
