// The ten requests a team makes of a finished set, through the SDK client,
// each in at most two calls with the ids known: a Mac app's set of 14 screens
// (Mac, iPad landscape and iPhone groups) moved, restyled, searched and
// replaced, exported as JPEG at a chosen quality and undone, with
// project.json read after each request.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, hexColor, makeTempDir, pngImage, textOf } from './client.mjs';

// Every colour field of every screen, as hex.
const colours = (project) => project.groups.flatMap((g) => g.screens.flatMap((s) => [
  s.background.color, s.background.gradientStart, s.background.gradientEnd,
  s.topText.color, s.topText.shadowColor, s.bottomText.color, s.bottomText.shadowColor,
].map(hexColor)));
const captions = (project) => project.groups.flatMap((g) => g.screens.flatMap((s) => [s.topText.text, s.bottomText.text]));
// A screen without its id, screenshot and caption texts: its look.
const lookOf = ({ id, screenshotName, topText, bottomText, ...rest }) =>
  ({ ...rest, topText: { ...topText, text: '' }, bottomText: { ...bottomText, text: '' } });

describe('ten requests on a finished set', () => {
  let session;
  let temp;
  let client;
  let app;
  let groups;  // [mac, ipad, iphone] ids
  const projectJson = () => JSON.parse(readFileSync(join(app, 'project.json'), 'utf8'));
  const call = async (name, args) => textOf(await callOk(client, name, { project: 'Ledger', ...args }));
  const screensOf = (index) => projectJson().groups[index].screens;

  before(async () => {
    temp = makeTempDir();
    for (let n = 1; n <= 3; n++) writeFileSync(join(temp.path, `shot-${n}.png`), pngImage(80, 50 * n, () => [40 * n, 90, 200]));
    session = await connect({ cwd: temp.path });
    client = session.client;
    app = join(temp.path, 'Ledger.panelora');
    await call('create_project', {
      groups: [
        { platform: 'macos', kind: 'screenshots', name: 'Mac' },
        { platform: 'ios', kind: 'screenshots', preset: 'ipad-13', name: 'iPad' },
        { platform: 'ios', kind: 'screenshots', name: 'iPhone' },
      ],
    });
    groups = projectJson().groups.map((g) => g.id);
    await call('update_group', { group: groups[1], orientation: 'landscape' });
    const brand = '#2F6FEB';
    for (const [index, count] of [[0, 6], [1, 4], [2, 4]]) {
      for (let n = 1; n <= count; n++) {
        await call('add_screen', {
          group: groups[index], screenshot_path: join(temp.path, `shot-${1 + (n % 3)}.png`),
          top_text: `Budjet ${n}`, bottom_text: n % 2 ? 'Your Budjet at a glance' : 'Plan ahead',
          background: n % 3 ? { kind: 'solid', color: brand } : { kind: 'gradient', gradient_start: '#111827', gradient_end: brand },
          top_text_style: { color: n === 2 ? brand : '#FFFFFF', size: 5 + n },
          screenshot_scale: 0.6 + n / 20, corner_radius: 4 + n,
        });
      }
    }
    assert.equal(projectJson().groups.flatMap((g) => g.screens).length, 14);
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('1. "Move the 4th screen to the front": one call, the same screen at position 1', async () => {
    const before = screensOf(0);
    await call('update_screen', { screen: before[3].id.slice(0, 8), position: 1 });
    assert.deepEqual(screensOf(0), [before[3], before[0], before[1], before[2], before[4], before[5]]);
  });

  test('2. "Make screen 2 look like screen 5": one call, the look copied, texts and screenshot kept', async () => {
    const [, second, , , fifth] = screensOf(0);
    await call('update_screen', { screen: second.id, style_from: fifth.id });
    const after = screensOf(0)[1];
    assert.deepEqual(lookOf(after), lookOf(fifth));
    assert.deepEqual([after.id, after.screenshotName, after.topText.text, after.bottomText.text],
      [second.id, second.screenshotName, second.topText.text, second.bottomText.text]);
  });

  test('3. "Change the brand colour everywhere": one call, every place listed', async () => {
    const places = colours(projectJson()).filter((c) => c === '#2F6FEB').length;
    assert.ok(places > 14, `${places}`);
    const text = await call('replace', { what: 'color', find: '#2F6FEB', replace_with: '#0F9D58' });
    assert.match(text, new RegExp(`^Replaced #2F6FEB with #0F9D58 in ${places} places:`));
    assert.equal(text.split('\n').length, 1 + places);
    const after = colours(projectJson());
    assert.equal(after.filter((c) => c === '#2F6FEB').length, 0);
    assert.equal(after.filter((c) => c === '#0F9D58').length, places);
  });

  test('4. "Fix the typo Budjet in every caption": one call', async () => {
    const text = await call('replace', { what: 'text', find: 'Budjet', replace_with: 'Budget' });
    assert.match(text, /^Replaced "Budjet" with "Budget" in 21 places:/);
    assert.ok(captions(projectJson()).every((c) => !c.includes('Budjet')));
    assert.equal(captions(projectJson()).filter((c) => c.includes('Budget')).length, 21);
  });

  test('5. "Export as JPEG at quality 0.9": one call, the quality said and used', async () => {
    const folder = join(temp.path, 'jpeg');
    const text = await call('export', { folder, format: 'jpeg', quality: 0.9 });
    assert.match(text, /\nJPEG quality 0\.9 \(from "quality"\)\.$/);
    const files = readdirSync(folder, { recursive: true }).filter((f) => f.endsWith('.jpg'));
    assert.equal(files.length, 14);
    // The project's own settings, for later exports, in one more call.
    await call('update_project', { export_format: 'jpeg', jpeg_quality: 0.9 });
    assert.deepEqual([projectJson().exportFormat, projectJson().jpegQuality], ['jpeg', 0.9]);
  });

  test('6. "Undo that": one call puts the project back as it was before the last change', async () => {
    const before = readFileSync(join(app, 'project.json'));
    await call('update_screen', { group: groups[2], screenshot_path: join(temp.path, 'shot-3.png'), top_text: 'Oops' });
    assert.notDeepEqual(readFileSync(join(app, 'project.json')), before);
    assert.match(await call('undo', {}), /^Undid update_screen of \d\d:\d\d:\d\d\./);
    assert.deepEqual(readFileSync(join(app, 'project.json')), before);
    // Two changes back: the typo fix and the project settings come undone together.
    const typoFixed = captions(projectJson());
    assert.match(await call('undo', { steps: 2 }), /^Undid 2 changes: update_project of .* and replace of /);
    assert.ok(captions(projectJson()).some((c) => c.includes('Budjet')));
    assert.notDeepEqual(captions(projectJson()), typoFixed);
    assert.equal(projectJson().exportFormat, 'png');
  });

  test('7. "Replace a screenshot, then undo": the old image comes back into the package', async () => {
    const screen = screensOf(2)[0];
    const images = () => readdirSync(join(app, 'Images')).sort();
    const before = images();
    await call('update_screen', { screen: screen.id, screenshot_path: join(temp.path, 'shot-2.png') });
    await call('undo', {});
    assert.deepEqual(images(), before);
    assert.equal(screensOf(2)[0].screenshotName, screen.screenshotName);
  });

  test('8. a misspelt argument, at the top and inside an object, is named with what was meant', async () => {
    const before = readFileSync(join(app, 'project.json'));
    const text = await call('update_screen', { screen: screensOf(1)[0].id, top_txt: 'Hi', background: { colour: '#000000' } });
    assert.equal(text, [
      'Updated 1 screen.',
      'Nothing to change: the call gave no field to change.',
      'Ignored "background.colour": update_screen has no such argument; did you mean "background.color"?',
      'Ignored "top_txt": update_screen has no such argument; did you mean "top_text"?',
    ].join('\n'));
    assert.deepEqual(JSON.parse(readFileSync(join(app, 'project.json'))).groups, JSON.parse(before).groups);
  });

  test('9. a call with nothing to change says so', async () => {
    assert.equal(await call('update_group', { group: groups[1] }),
      'Updated iPad: 2752\u00D72064 (ipad-13)\nNothing to change: the call gave no field to change.');
  });

  test('10. add_screen at position 9 of a six-screen group says where the screen went', async () => {
    const text = await call('add_screen', { group: groups[0], position: 9, top_text: 'Last' });
    const screens = screensOf(0);
    assert.equal(screens.length, 7);
    assert.equal(text, `Added screen 7 of 7 to Mac, screen: ${screens[6].id}\n`
      + 'position 9 is past the end; the screen was added as screen 7 of 7.');
  });
});
