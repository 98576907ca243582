// The device and app tools through the SDK client, against stand-in xcrun
// and adb programs (never the machine's own simulators and devices): nothing
// running; two Android devices; a booted simulator to capture; an xcrun that
// fails. The server takes the stand-in xcrun from PANELORA_TEST_XCRUN and
// finds the stand-in adb in $ANDROID_HOME/platform-tools.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { connect, listedTools, makeTempDir, structuredOf, textOf } from './client.mjs';

const emptyList = '{"devices":{}}';

// An adb with nothing attached.
const noAdbDevices = `case "$*" in
  devices) printf 'List of devices attached\\n\\n' ;;
  *) exit 1 ;;
esac`;

// An adb that answers as one with an emulator and a phone attached (and one
// offline device, which is left out).
const twoAdbDevices = `case "$*" in
  devices) printf 'List of devices attached\\nemulator-5554\\tdevice\\nR58M123ABC\\tdevice\\nX1\\toffline\\n' ;;
  "-s emulator-5554 emu avd name") printf 'Pixel_7_API_34\\nOK\\n' ;;
  "-s R58M123ABC shell getprop ro.product.model") printf 'SM-G991B\\n' ;;
  *) exit 1 ;;
esac`;

// Writes the stand-in programs into `folder`: xcrun and platform-tools/adb,
// each a shell script that appends its arguments (one line, space-separated)
// to runs.log and then runs its body. Gives the server's environment.
function standIns(folder, { xcrun, adb }) {
  const log = join(folder, 'runs.log');
  const write = (path, body) => {
    writeFileSync(path, `#!/bin/sh\necho "$(basename "$0") $*" >> '${log}'\n${body}\n`);
    chmodSync(path, 0o755);
  };
  mkdirSync(join(folder, 'platform-tools'));
  write(join(folder, 'xcrun'), xcrun);
  write(join(folder, 'platform-tools', 'adb'), adb);
  return { PANELORA_TEST_XCRUN: join(folder, 'xcrun'), ANDROID_HOME: folder };
}

// The runs the stand-ins logged, one string each.
function runsIn(folder) {
  const log = join(folder, 'runs.log');
  return existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : [];
}

// A session with stand-ins in a fresh folder, which is also its directory.
function sessionWith(programs) {
  const state = {};
  before(async () => {
    state.temp = makeTempDir();
    state.session = await connect({ cwd: state.temp.path, env: standIns(state.temp.path, programs(state.temp.path)) });
    state.client = state.session.client;
    state.tools = await listedTools(state.client);
  });
  after(async () => {
    await state.session?.close();
    state.temp?.cleanup();
  });
  return state;
}

describe('device and app tools with nothing running', () => {
  const s = sessionWith(() => ({ xcrun: `echo '${emptyList}'`, adb: noAdbDevices }));

  test('tools/list offers the three tools last, with their schemas', async () => {
    const { tools } = await s.client.listTools();
    assert.deepEqual(tools.slice(-3).map((t) => t.name), ['list_devices', 'capture_device', 'open_in_app']);
    const [list, capture, open] = tools.slice(-3);
    assert.deepEqual(list.inputSchema.properties, {});
    assert.equal(list.inputSchema.required, undefined);
    assert.deepEqual(Object.keys(capture.inputSchema.properties).sort(), ['clean_status_bar', 'device', 'save_to']);
    assert.equal(capture.inputSchema.properties.clean_status_bar.type, 'boolean');
    assert.equal(capture.inputSchema.required, undefined);
    assert.deepEqual(open.inputSchema.required, ['project']);
  });

  test('list_devices says that nothing is running, without an error, and lists no device', async () => {
    const result = await s.client.callTool({ name: 'list_devices', arguments: {} });
    assert.equal(result.isError, false);
    assert.equal(textOf(result),
      "Nothing is running. Boot an iOS simulator (Xcode's Simulator app) or an Android emulator, "
      + "and open the user's app on the screen to capture.");
    assert.deepEqual(structuredOf(s.tools.get('list_devices'), result), { devices: [] });
    // It asked both stand-ins, and nothing else ran.
    assert.deepEqual(runsIn(s.temp.path).slice(-2), ['xcrun simctl list devices booted --json', 'adb devices']);
  });

  test('capture_device fails with the boot hint and writes nothing', async () => {
    const saveTo = join(s.temp.path, 'shots');
    const result = await s.client.callTool({ name: 'capture_device', arguments: { save_to: saveTo } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result),
      'No booted iOS simulator or connected Android emulator. Boot one first, for example with '
      + '`xcrun simctl boot <udid>` and `open -a Simulator`.');
    assert.equal(result.content.length, 1);
    assert.equal(existsSync(saveTo), false);
  });

  test('open_in_app names the missing package, with the extension added', async () => {
    // Relative paths are resolved against the server's directory as the
    // system gives it: the real path (on macOS the temporary folder sits
    // behind a link).
    const folder = realpathSync(s.temp.path);
    const result = await s.client.callTool({ name: 'open_in_app', arguments: { project: 'Missing' } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), `No Panelora project at ${join(folder, 'Missing.panelora')}.`);

    // A package folder without project.json is not a project either.
    mkdirSync(join(s.temp.path, 'Empty.panelora'));
    const empty = await s.client.callTool({ name: 'open_in_app', arguments: { project: 'Empty.panelora' } });
    assert.equal(textOf(empty), `No Panelora project at ${join(folder, 'Empty.panelora')}.`);

    const missing = await s.client.callTool({ name: 'open_in_app', arguments: {} });
    assert.equal(missing.isError, true);
    assert.equal(textOf(missing), 'Missing "project".');
  });
});

describe('list_devices with two Android devices attached', () => {
  const s = sessionWith(() => ({ xcrun: `echo '${emptyList}'`, adb: twoAdbDevices }));

  test('the structured list holds the devices of the text, line for line', async () => {
    const result = await s.client.callTool({ name: 'list_devices', arguments: {} });
    const { devices } = structuredOf(s.tools.get('list_devices'), result);
    assert.deepEqual(devices, [
      { kind: 'android', id: 'emulator-5554', name: 'Pixel 7 API 34', detail: 'emulator' },
      { kind: 'android', id: 'R58M123ABC', name: 'SM-G991B', detail: 'device' },
    ]);
    assert.equal(textOf(result),
      'Android: Pixel 7 API 34 (emulator) \u2014 device: emulator-5554\n'
      + 'Android: SM-G991B (device) \u2014 device: R58M123ABC');
  });
});

// A 3 × 5 RGB PNG.
const screenPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAAFCAIAAAAPE8H1AAAADklEQVR4nGNogAEGIlkAMtAWgXgsOzUAAAAASUVORK5CYII=', 'base64');
const udid = '0B9E2D4C-6F1A-4C1E-9D55-2B8E51A7C301';

describe('a booted simulator', () => {
  // simctl lists one booted iPhone and writes the screenshot file it is given last.
  const s = sessionWith((folder) => {
    writeFileSync(join(folder, 'screen.png'), screenPng);
    return {
      xcrun: `case "$1 $2" in
  "simctl list") echo '{"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-18-0":[{"state":"Booted","udid":"${udid}","name":"iPhone 16"}]}}' ;;
  "simctl io") for last; do :; done; cp '${join(folder, 'screen.png')}' "$last" ;;
  "simctl status_bar") ;;
  *) exit 1 ;;
esac`,
      adb: noAdbDevices,
    };
  });

  test('list_devices lists it with its runtime', async () => {
    const result = await s.client.callTool({ name: 'list_devices', arguments: {} });
    assert.deepEqual(structuredOf(s.tools.get('list_devices'), result).devices,
      [{ kind: 'ios_simulator', id: udid, name: 'iPhone 16', detail: 'iOS 18.0' }]);
    assert.equal(textOf(result), `iOS simulator: iPhone 16 (iOS 18.0) \u2014 device: ${udid}`);
  });

  test('capture_device cleans the status bar, saves the screenshot and shows a copy', async () => {
    const saveTo = join(s.temp.path, 'shots', 'home.png');
    const result = await s.client.callTool({ name: 'capture_device', arguments: { device: 'iphone', save_to: saveTo } });
    assert.equal(result.isError, false, textOf(result));
    assert.equal(result.content[0].text, `Captured iPhone 16, 3\u00d75: ${saveTo}`);
    assert.equal(result.content[1].type, 'image');
    assert.deepEqual(readFileSync(saveTo), screenPng);
    const runs = runsIn(s.temp.path);
    assert.match(runs.at(-2), new RegExp(`^xcrun simctl status_bar ${udid} override --time 9:41 `));
    assert.match(runs.at(-1), new RegExp(`^xcrun simctl io ${udid} screenshot --type=png /.+\\.png$`));
  });
});

describe('an xcrun that fails', () => {
  const why = 'xcrun: error: invalid active developer path (/Library/Developer/CommandLineTools)';
  const s = sessionWith(() => ({ xcrun: `echo '${why}' >&2; echo 'more advice' >&2; exit 1`, adb: noAdbDevices }));
  const said = `The iOS simulators could not be listed: ${why}\nmore advice\n`
    + 'No Android emulator or device is connected.';

  test('list_devices says why no simulator shows', async () => {
    const result = await s.client.callTool({ name: 'list_devices', arguments: {} });
    assert.equal(result.isError, false);
    assert.equal(textOf(result), said);
    assert.deepEqual(structuredOf(s.tools.get('list_devices'), result),
      { devices: [], simulator_problem: `The iOS simulators could not be listed: ${why}\nmore advice` });
  });

  test('capture_device fails saying why', async () => {
    const result = await s.client.callTool({ name: 'capture_device', arguments: {} });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), said);
  });
});
