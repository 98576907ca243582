// Editing a finished set through the SDK client: a Mac and an iPhone group
// whose screens are moved, restyled from another screen, searched and
// replaced for a text and a colour, exported as JPEG at a chosen quality;
// and the notes every tool adds for arguments it does not take and for calls
// that give nothing to change. project.json is read after each change.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { callOk, connect, hexColor, makeTempDir, pngImage, textOf } from './client.mjs';

const idText = '[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}';

// A screen of project.json without what style_from leaves alone.
function lookOf(screen) {
  const { id, screenshotName, topText, bottomText, ...rest } = screen;
  return { ...rest, topText: { ...topText, text: undefined }, bottomText: { ...bottomText, text: undefined } };
}

describe('editing a finished set', () => {
  let session;
  let temp;
  let client;
  let app;  // the package folder
  let mac;  // group ids
  let phone;
  const projectJson = () => JSON.parse(readFileSync(join(app, 'project.json'), 'utf8'));
  const projectBytes = () => readFileSync(join(app, 'project.json'));
  const group = (id) => projectJson().groups.find((g) => g.id === id);
  const call = async (name, args) => textOf(await callOk(client, name, { project: 'Budget', ...args }));
  const fails = async (name, args) => {
    const result = await client.callTool({ name, arguments: { project: 'Budget', ...args } });
    assert.equal(result.isError, true, `${name} ${JSON.stringify(args)}: ${textOf(result)}`);
    return textOf(result);
  };

  before(async () => {
    temp = makeTempDir();
    for (let n = 1; n <= 4; n++) {
      writeFileSync(join(temp.path, `mac-${n}.png`), pngImage(160, 100, (x, y) => [50 * n, y % 256, 90]));
    }
    writeFileSync(join(temp.path, 'phone.png'), pngImage(60, 130, () => [10, 200, 40]));
    session = await connect({ cwd: temp.path });
    client = session.client;
    app = join(temp.path, 'Budget.panelora');
    await call('create_project', {
      groups: [
        { platform: 'macos', kind: 'screenshots', name: 'Mac' },
        { platform: 'ios', kind: 'screenshots', name: 'iPhone' },
      ],
    });
    [mac, phone] = projectJson().groups.map((g) => g.id);
    await call('add_screen', {
      group: mac, screenshot_path: 'mac-1.png', top_text: 'Budjet at a glance',
      background: { kind: 'gradient', gradient_start: '#2F6FEB', gradient_end: '#101820' },
      top_text_style: { color: '#FFFFFF', shadow: true, shadow_color: '#2F6FEB80' },
    });
    for (const [n, caption] of [[2, 'Every budjet'], [3, 'Reports'], [4, 'Sync']]) {
      await call('add_screen', { group: mac, screenshot_path: `mac-${n}.png`, top_text: caption });
    }
    await call('add_screen', {
      group: phone, screenshot_path: 'phone.png', top_text: 'Budjet on the go', bottom_text: 'Budjet!',
      background: { kind: 'solid', color: '#2F6FEB' }, bottom_text_style: { color: '#2f6feb', size: 5 },
      screenshot_scale: 0.8, corner_radius: 14, shadow: false,
    });
  });
  after(async () => {
    await session?.close();
    temp?.cleanup();
  });

  test('tools/list offers update_project after describe_project and replace after remove', async () => {
    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    assert.equal(names.indexOf('update_project'), names.indexOf('describe_project') + 1);
    assert.equal(names.indexOf('replace'), names.indexOf('remove') + 1);
    const byName = new Map(tools.map((t) => [t.name, t]));
    assert.deepEqual(byName.get('replace').inputSchema.required, ['project', 'find', 'replace_with', 'what']);
    assert.deepEqual(Object.keys(byName.get('update_project').inputSchema.properties),
      ['project', 'export_format', 'jpeg_quality']);
    assert.ok(byName.get('update_screen').inputSchema.properties.position);
    assert.ok(byName.get('add_screen').inputSchema.properties.style_from);
    assert.ok(byName.get('export').inputSchema.properties.quality);
  });

  test('update_screen moves a screen within its group, keeping its id and everything else', async () => {
    const before = group(mac).screens;
    assert.equal(await call('update_screen', { screen: before[3].id.slice(0, 8), position: 1 }),
      'Updated 1 screen.\nMoved the screen from position 4 to 1 of 4.');
    assert.deepEqual(group(mac).screens, [before[3], before[0], before[1], before[2]]);

    // Out of range or for a whole group: refused, project.json as it was.
    const bytes = projectBytes();
    assert.equal(await fails('update_screen', { screen: before[0].id, position: 5 }),
      '"position" must be 1 to 4 (the group has 4 screens).');
    assert.equal(await fails('update_screen', { group: mac, position: 1, shadow: true }),
      '"position" moves one screen: give "screen", not "group".');
    assert.deepEqual(projectBytes(), bytes);

    // add_screen still adds at the end, and says the position was past it.
    const added = await call('add_screen', { group: phone, position: 9, top_text: 'Extra' });
    assert.match(added, new RegExp(`^Added screen 2 of 2 to iPhone, screen: ${idText}\\n`
      + 'position 9 is past the end; the screen was added as screen 2 of 2\\.$'));
    const extra = group(phone).screens[1];
    assert.equal(extra.topText.text, 'Extra');
    assert.equal(await call('remove', { screen: extra.id }), 'Removed the screen.');
  });

  test('style_from gives a screen the look of a screen in another group, then the call\'s own fields', async () => {
    const [source] = group(phone).screens;
    const target = group(mac).screens[1];
    const text = await call('update_screen', { screen: target.id, style_from: source.id.slice(0, 8), corner_radius: 3 });
    assert.equal(text, `Updated 1 screen.\nTook the style of screen 1 of iOS iPhone (${phone.slice(0, 8)}).`);
    const styled = group(mac).screens[1];
    assert.deepEqual(lookOf(styled), { ...lookOf(source), cornerRadius: 3 });
    assert.equal(styled.id, target.id);
    assert.equal(styled.topText.text, target.topText.text);
    assert.equal(styled.bottomText.text, target.bottomText.text);
    assert.equal(styled.screenshotName, target.screenshotName);

    // A new screen takes the look too, not that of its group's last screen.
    const added = await call('add_screen', { group: mac, style_from: source.id, top_text: 'Goals' });
    assert.match(added, /^Added screen 5 of 5 to Mac, screen: .*\nTook the style of screen 1 of iOS iPhone/);
    const last = group(mac).screens[4];
    assert.deepEqual(lookOf(last), lookOf(source));
    assert.equal(last.topText.text, 'Goals');
    assert.equal(last.bottomText.text, '');
    assert.equal(last.screenshotName, undefined);
    await call('remove', { screen: last.id });
  });

  test('replace changes a text in every caption and names each place', async () => {
    const macScreens = group(mac).screens;  // Sync, Budjet at a glance, Every budjet, Reports
    const text = await call('replace', { find: 'Budjet', replace_with: 'Budget', what: 'text' });
    assert.equal(text, [
      'Replaced "Budjet" with "Budget" in 3 places:',
      `  iOS iPhone (${phone.slice(0, 8)}), screen 1: top_text`,
      `  iOS iPhone (${phone.slice(0, 8)}), screen 1: bottom_text`,
      `  macOS Mac (${mac.slice(0, 8)}), screen 2: top_text`,
    ].join('\n'));
    assert.deepEqual(group(mac).screens.map((s) => s.topText.text),
      [macScreens[0].topText.text, 'Budget at a glance', 'Every budjet', 'Reports']);
    assert.deepEqual([group(phone).screens[0].topText.text, group(phone).screens[0].bottomText.text],
      ['Budget on the go', 'Budget!']);

    // Nothing found: said, and project.json is not written again.
    const bytes = projectBytes();
    assert.equal(await call('replace', { find: 'Budjet', replace_with: 'Budget', what: 'text', group: mac.slice(0, 8) }),
      `Found "Budjet" nowhere in macOS Mac (${mac.slice(0, 8)}); nothing changed.`);
    assert.deepEqual(projectBytes(), bytes);
  });

  test('replace changes a colour in every colour field, keeping each field\'s alpha', async () => {
    const colourFields = (screen) => [screen.background.color, screen.background.gradientStart,
      screen.background.gradientEnd, screen.topText.color, screen.topText.shadowColor,
      screen.bottomText.color, screen.bottomText.shadowColor].map(hexColor);
    const before = projectJson();
    const brandPlaces = before.groups.flatMap((g) => g.screens.flatMap(colourFields))
      .filter((colour) => colour.startsWith('#2F6FEB')).length;
    const text = await call('replace', { find: '#2F6FEB', replace_with: '#0F9D58', what: 'color' });
    assert.match(text, new RegExp(`^Replaced #2F6FEB with #0F9D58 in ${brandPlaces} places:\\n`));
    assert.equal(text.split('\n').length, brandPlaces + 1);
    assert.match(text, new RegExp(`\\n  iOS iPhone \\(${phone.slice(0, 8)}\\), screen 1: background\\.color\\n`));
    assert.match(text, /: bottom_text_style\.color/);
    assert.match(text, /: top_text_style\.shadow_color/);
    const after = projectJson();
    const colours = after.groups.flatMap((g) => g.screens.flatMap(colourFields));
    assert.ok(!colours.some((colour) => colour.startsWith('#2F6FEB')), colours.join(' '));
    // The 50% shadow keeps its alpha.
    assert.ok(colours.includes('#0F9D5880'), colours.join(' '));
    // Every field that was not the brand colour is as it was.
    const beforeColours = before.groups.flatMap((g) => g.screens.flatMap(colourFields));
    beforeColours.forEach((colour, i) => {
      if (!colour.startsWith('#2F6FEB')) assert.equal(colours[i], colour);
    });
  });

  test('export takes a JPEG quality and says which it used; update_project sets the project\'s', async () => {
    const folder = join(temp.path, 'out');
    const exported = await call('export', { folder, groups: [mac], format: 'jpeg', quality: 0.9 });
    assert.match(exported, /\nJPEG quality 0\.9 \(from "quality"\)\.$/);
    const sizeAt = () => readFileSync(join(folder, readdirSync(folder).find((f) => f.endsWith('_01.jpg')))).length;
    const at90 = sizeAt();
    await call('export', { folder, groups: [mac], format: 'jpeg', quality: 0.3 });
    assert.ok(sizeAt() < at90, 'a lower quality gives smaller files');

    assert.equal(await call('update_project', { export_format: 'JPEG', jpeg_quality: 0.8 }),
      'Updated the project: export format jpeg, JPEG quality 0.8.');
    const json = projectJson();
    assert.equal(json.exportFormat, 'jpeg');
    assert.equal(json.jpegQuality, 0.8);
    const described = JSON.parse(await call('describe_project', {}));
    assert.equal(described.export_format, 'jpeg');
    assert.equal(described.jpeg_quality, 0.8);
    assert.match(await call('export', { folder, groups: [mac] }), /\nJPEG quality 0\.8 \(the project's jpeg_quality\)\.$/);

    const png = await call('export', { folder, groups: [mac], format: 'png', quality: 0.5 });
    assert.match(png, /\nquality 0\.5 was not used: this export wrote PNG files only\.$/);
    assert.equal(await call('update_project', { jpeg_quality: 2 }),
      'Updated the project: export format jpeg, JPEG quality 1.\njpeg_quality 2 was kept at 1 (its range is 0\u20131).');
    assert.equal(projectJson().jpegQuality, 1);
  });

  test('arguments a tool does not take are named after its reply, and so is a call with nothing to change', async () => {
    const [first] = group(mac).screens;
    const nothing = 'Nothing to change: the call gave no field to change.';
    const cases = [
      ['update_screen', { screen: first.id, top_txt: 'Hello' }, [
        'Updated 1 screen.', nothing,
        'Ignored "top_txt": update_screen has no such argument; did you mean "top_text"?']],
      ['update_screen', { screen: first.id, background: { colour: '#FFFFFF' } }, [
        'Updated 1 screen.', nothing,
        'Ignored "background.colour": update_screen has no such argument; did you mean "background.color"?']],
      ['update_screen', { screen: first.id, top_text_style: { colr: '#FFFFFF', size: 7 }, volume: 3 }, [
        'Updated 1 screen.',
        'Ignored "top_text_style.colr": update_screen has no such argument; did you mean "top_text_style.color"?',
        'Ignored "volume": update_screen has no such argument.']],
      ['update_screen', { screen: first.id }, ['Updated 1 screen.', nothing]],
      ['update_group', { group: mac, Name: 'Mac' }, [
        'Updated Mac: 2880\u00D71800 (mac-2880)', nothing,
        'Ignored "Name": update_group has no such argument; did you mean "name"?']],
      ['update_project', { exportFormat: 'png' }, [
        'Updated the project: export format jpeg, JPEG quality 1.', nothing,
        'Ignored "exportFormat": update_project has no such argument; did you mean "export_format"?']],
    ];
    for (const [name, args, lines] of cases) {
      const before = projectJson();
      assert.equal(await call(name, args), lines.join('\n'), `${name} ${JSON.stringify(args)}`);
      if (lines.includes(nothing)) assert.deepEqual(projectJson(), before, `${name} changed project.json`);
    }
    assert.equal(group(mac).screens[0].topText.size, 7);

    // Inside a list of objects, and beside structured content that stays as it was.
    const copied = await call('copy_group', { group: phone, name: 'Deutsch', screens: [{ top_txt: 'Hallo' }] });
    assert.match(copied, /\nIgnored "screens\[0\]\.top_txt": copy_group has no such argument; did you mean "screens\[0\]\.top_text"\?$/);
    const described = await callOk(client, 'describe_project', { project: 'Budget', details: true });
    assert.match(textOf(described), /\nIgnored "details": describe_project has no such argument; did you mean "detail"\?$/);
    assert.equal(described.structuredContent.groups.length, 3);
    assert.deepEqual(JSON.parse(textOf(described).split('\nIgnored')[0]), described.structuredContent);

    // An error result names only the error.
    assert.equal(await fails('update_screen', { screen: 'FFFFFFFF', top_txt: 'x' }),
      'No single screen matches "FFFFFFFF". Use describe_project for the screen ids.');
  });
});
