// copy_group through the SDK client: a styled English iPhone set copied to
// German (captions and screenshots per screen), to the iPad 13" size and to
// Android, one call each; the export of all four, and the copies' entries in
// project.json against the source's.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, makeTempDir, pngImage, textOf } from './client.mjs';

const idText = '[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}';

// Width and height from a PNG's IHDR chunk.
function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// A group of project.json without what a copy may change: its id, name, size
// and platform, and its screens' ids, captions' texts and screenshots.
function styleOf(group) {
  const { id, name, canvasWidth, canvasHeight, platform, screens, ...rest } = group;
  return {
    ...rest,
    screens: screens.map(({ id: screenId, screenshotName, topText, bottomText, ...screen }) => ({
      ...screen,
      topText: { ...topText, text: undefined },
      bottomText: { ...bottomText, text: undefined },
    })),
  };
}

const english = [
  ['Plan your week', 'Every habit in one place'],
  ['Track streaks', 'See how far you got'],
  ['Stay on course', 'Gentle reminders'],
  ['Share progress', 'With friends and family'],
];
const german = [
  ['Plane deine Woche', 'Jede Gewohnheit an einem Ort'],
  ['Serien verfolgen', 'Sieh, wie weit du bist'],
  ['Bleib dran', 'Sanfte Erinnerungen'],
  ['Fortschritt teilen', 'Mit Freunden und Familie'],
];

describe('copy_group', () => {
  let session;
  let temp;
  let client;
  let shop;
  let source;  // id of the English group
  const copies = {};  // name -> { text, id }
  const projectJson = () => JSON.parse(readFileSync(join(shop, 'project.json'), 'utf8'));
  const shot = (language, n) => join(temp.path, `${language}-${n}.png`);

  before(async () => {
    temp = makeTempDir();
    for (let n = 1; n <= 4; n++) {
      writeFileSync(shot('en', n), pngImage(60, 130, (x, y) => [40 * n, y % 256, 200]));
      writeFileSync(shot('de', n), pngImage(60, 130, (x, y) => [200, 40 * n, x * 4]));
    }
    session = await connect({ cwd: temp.path });
    client = session.client;
    shop = join(temp.path, 'Habits.panelora');
    await callOk(client, 'create_project', {
      project: 'Habits', groups: [{ platform: 'ios', kind: 'screenshots', name: 'English' }],
    });
    source = JSON.parse(textOf(await callOk(client, 'describe_project', { project: 'Habits' }))).groups[0].group;

    // The first screen sets the look; add_screen gives it to the next ones.
    await callOk(client, 'add_screen', {
      project: 'Habits', group: source, screenshot_path: shot('en', 1),
      top_text: english[0][0], bottom_text: english[0][1],
      top_text_style: { size: 8, weight: 'heavy', design: 'rounded', color: '#FFF4D6', shadow: true },
      bottom_text_style: { size: 4, weight: 'medium', color: '#E0E7FF', offset: -1.5 },
      background: { kind: 'gradient', gradient_start: '#7C3AED', gradient_end: '#0EA5E9', gradient_angle: 160 },
      screenshot_scale: 0.85, screenshot_offset: 2, corner_radius: 10, shadow: true,
    });
    for (let n = 2; n <= 4; n++) {
      await callOk(client, 'add_screen', {
        project: 'Habits', group: source, screenshot_path: shot('en', n),
        top_text: english[n - 1][0], bottom_text: english[n - 1][1],
      });
    }

    const presets = (await callOk(client, 'list_presets', { platform: 'ios' })).structuredContent.presets;
    const ipad = presets.find((p) => p.kind === 'screenshots' && p.name === 'iPad 13"');
    assert.ok(ipad, JSON.stringify(presets));

    const calls = {
      Deutsch: {
        screens: german.map(([top, bottom], i) => ({
          top_text: top, bottom_text: bottom, screenshot_path: shot('de', i + 1),
        })),
      },
      iPad: { preset: ipad.id },
      Android: { platform: 'android' },
    };
    for (const [name, args] of Object.entries(calls)) {
      const text = textOf(await callOk(client, 'copy_group', { project: 'Habits', group: source, name, ...args }));
      copies[name] = { text, id: new RegExp(`group: (${idText})\n`).exec(text)?.[1] };
    }
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('each call answers with the new group and its four screens', () => {
    const heads = {
      Deutsch: 'iOS Deutsch 1320\u00D72868',
      iPad: 'iOS iPad 2064\u00D72752',
      Android: 'Android Android 1080\u00D71920',
    };
    const groups = projectJson().groups;
    assert.deepEqual(groups.map((g) => g.name), ['English', 'Deutsch', 'iPad', 'Android']);
    for (const [name, head] of Object.entries(heads)) {
      const group = groups.find((g) => g.name === name);
      const lines = group.screens.map((s, i) => `\n${i + 1}: ${s.id}`).join('');
      assert.equal(copies[name].text, `Copied English to ${head}, group: ${group.id}${lines}`);
    }
    const ids = groups.flatMap((g) => [g.id, ...g.screens.map((s) => s.id)]);
    assert.equal(new Set(ids).size, 4 * 5, 'every group and screen has an id of its own');
  });

  test('project.json: the copies keep every style of the source', () => {
    const [en, de, ipad, android] = projectJson().groups;
    assert.equal(en.screens.length, 4);
    // The source's look is its own, not the defaults, on every screen.
    assert.deepEqual(en.screens.map((s) => [s.background.gradientAngle, s.topText.weight, s.cornerRadius]),
      Array(4).fill([160, 'heavy', 10]));
    assert.deepEqual([de, ipad, android].map((g) => [g.platform, g.canvasWidth, g.canvasHeight]),
      [['ios', 1320, 2868], ['ios', 2064, 2752], ['android', 1080, 1920]]);
    for (const copy of [de, ipad, android]) assert.deepEqual(styleOf(copy), styleOf(en), copy.name);

    // The size and platform copies keep the texts and screenshots too.
    const content = (g) => g.screens.map((s) => [s.topText.text, s.bottomText.text, s.screenshotName]);
    assert.deepEqual(content(ipad), content(en));
    assert.deepEqual(content(android), content(en));
    // The German one has the texts and screenshots it was given.
    assert.deepEqual(de.screens.map((s) => [s.topText.text, s.bottomText.text]), german);
    de.screens.forEach((s, i) => {
      assert.notEqual(s.screenshotName, en.screens[i].screenshotName);
      assert.deepEqual(readFileSync(join(shop, 'Images', s.screenshotName)), readFileSync(shot('de', i + 1)));
    });
  });

  test('check_project names what the German set would show wrong, screen by screen', async () => {
    const de = copies.Deutsch.id;
    const german = projectJson().groups.find((g) => g.id === de);
    await callOk(client, 'update_screen', {
      project: 'Habits', screen: german.screens[2].id, top_text: 'Benachrichtigungseinstellungen',
      top_text_style: { size: 12 },
    });
    const result = await callOk(client, 'check_project', { project: 'Habits', group: de.slice(0, 8) });
    const { refusals, warnings, findings } = result.structuredContent;
    // The 60 × 130 screenshots are drawn far larger than they are, the
    // light bottom captions stand on the light end of the gradient, and the
    // long word does not fit the caption's width.
    assert.deepEqual(findings.map((f) => [f.code, f.screen]), german.screens.flatMap((s, i) => [
      ...(i === 2 ? [['word_broken', s.id]] : []), ['low_contrast', s.id], ['upscaled', s.id],
    ]));
    assert.deepEqual([refusals, warnings], [0, 9]);
    const lines = textOf(result).split('\n');
    assert.equal(lines[0], '0 problems the stores would refuse, 9 warnings.');
    assert.match(lines[1], /The bottom caption in #E0E7FF on a background of about #[0-9A-F]{6} has a contrast of 2\.\d:1/);
    assert.match(lines[5], new RegExp(`^Warning: iOS Deutsch \\(${de.slice(0, 8)}\\), screen 3 \\(${german.screens[2].id.slice(0, 8)}\\): `
      + 'The top caption breaks "Benachrichtigungseinstellungen" inside the word'));
  });

  test('export writes every group at its own size', async () => {
    const folder = join(temp.path, 'out');
    const { files } = (await callOk(client, 'export', { project: 'Habits', folder })).structuredContent;
    const sizes = {
      'iOS - English': { width: 1320, height: 2868 },
      'iOS - Deutsch': { width: 1320, height: 2868 },
      'iOS - iPad': { width: 2064, height: 2752 },
      'Android - Android': { width: 1080, height: 1920 },
    };
    assert.equal(files.length, 16, files.join('\n'));
    for (const [subfolder, size] of Object.entries(sizes)) {
      const written = files.filter((f) => f.startsWith(`${subfolder}/`));
      assert.equal(written.length, 4, `${subfolder}: ${files.join(', ')}`);
      for (const file of written) assert.deepEqual(pngSize(readFileSync(join(folder, file))), size, file);
    }
  });
});
