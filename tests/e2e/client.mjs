// Shared helpers for the end-to-end tests and the demo: start the built
// panelora-mcp through the MCP TypeScript SDK client, or drive it raw.
//
// The binary is $PANELORA_BIN, or build/panelora-mcp under the repository root.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv2020 from 'ajv/dist/2020.js';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const serverBinary = resolve(process.env.PANELORA_BIN ?? join(repoRoot, 'build', 'panelora-mcp'));

if (!existsSync(serverBinary)) {
  throw new Error(`No server binary at ${serverBinary}: build it first (make test) or set PANELORA_BIN.`);
}

// The 18 tools in catalogue order.
export const catalogueOrder = [
  'list_presets', 'create_project', 'describe_project', 'update_project', 'add_group', 'update_group',
  'copy_group', 'add_screen', 'update_screen', 'remove', 'replace', 'undo', 'render_preview',
  'check_project', 'export', 'list_devices', 'capture_device', 'open_in_app',
];

// The sanitizers' settings of this process (a sanitizer build of the server
// reads them), passed on to the servers started here: the SDK starts them
// with a few variables of its own choice only.
export function sanitizerEnvironment() {
  const names = ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'TSAN_OPTIONS', 'UBSAN_OPTIONS'];
  return Object.fromEntries(names.filter((name) => process.env[name] !== undefined)
    .map((name) => [name, process.env[name]]));
}

// `promise`, or a failure naming `what` when it has not settled within `ms`
// milliseconds: a test waiting for something that never comes fails with a
// reason instead of hanging.
export function withDeadline(promise, ms, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up waiting for ${what} after ${ms} ms`)), ms);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

// Starts the server and connects an SDK client to it (initialize included).
// Options: env (added to the SDK's default environment and the sanitizers'
// settings of this process), cwd, stderr
// ('inherit', 'pipe' or 'ignore'; default 'pipe' so tests stay quiet),
// command (another copy of the binary).
// Returns { client, transport, stderrText(), protocolVersion(), close() };
// protocolVersion() is the revision the handshake settled on.
export async function connect({ env = {}, cwd, stderr = 'pipe', name = 'panelora-e2e', command = serverBinary } = {}) {
  const transport = new StdioClientTransport({
    command,
    args: [],
    env: { ...getDefaultEnvironment(), ...sanitizerEnvironment(), ...env },
    cwd,
    stderr,
  });
  let stderrBuffer = '';
  transport.stderr?.on('data', (chunk) => { stderrBuffer += chunk; });
  // The client hands the negotiated revision to its transport.
  let protocolVersion;
  const setProtocolVersion = transport.setProtocolVersion?.bind(transport);
  transport.setProtocolVersion = (version) => {
    protocolVersion = version;
    setProtocolVersion?.(version);
  };
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  return {
    client,
    transport,
    stderrText: () => stderrBuffer,
    protocolVersion: () => protocolVersion,
    close: () => client.close(),
  };
}

// Runs `fn(client)` against a fresh server and always closes it.
export async function withClient(fn, options) {
  const session = await connect(options);
  try {
    return await fn(session.client, session);
  } finally {
    await session.close();
  }
}

// The text items of a tool result, joined by line feeds.
export function textOf(result) {
  return result.content.filter((item) => item.type === 'text').map((item) => item.text).join('\n');
}

// Calls a tool and fails with its text when the result is an error.
export async function callOk(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  if (result.isError) throw new Error(`${name} failed: ${textOf(result)}`);
  return result;
}

// The tools of one tools/list, by name. Listing also makes the SDK client
// check every later result of a tool that has an outputSchema against it.
export async function listedTools(client) {
  const { tools } = await client.listTools();
  return new Map(tools.map((tool) => [tool.name, tool]));
}

// JSON Schema 2020-12, the dialect of schemas without "$schema".
const ajv = new Ajv2020({ strict: true, allErrors: true });

// Compiles a schema as JSON Schema 2020-12 (throws when it is not one).
export function compileSchema(schema) {
  return ajv.compile(schema);
}

// The structuredContent of a successful result of `tool`, checked against its
// outputSchema here too, independently of the SDK client.
export function structuredOf(tool, result) {
  assert.equal(result.isError ?? false, false, textOf(result));
  assert.ok(tool.outputSchema, `${tool.name} declares no outputSchema`);
  const validate = compileSchema(tool.outputSchema);
  assert.ok(validate(result.structuredContent), `${tool.name}: ${ajv.errorsText(validate.errors)}`);
  return result.structuredContent;
}

// Starts the binary directly, writes `input` (a string or Buffer) to its
// standard input, closes it and waits for the exit.
// Resolves to { code, signal, stdout (Buffer), stderr (string), lines } where
// lines are the stdout lines without their line feeds.
export function rawSession(input, { args = [], timeoutMs = 20000, closeStdin = true } = {}) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(serverBinary, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`server did not exit within ${timeoutMs} ms`));
    }, timeoutMs);
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const stdout = Buffer.concat(out);
      const text = stdout.toString('utf8');
      const lines = text === '' ? [] : text.replace(/\n$/, '').split('\n');
      resolvePromise({ code, signal, stdout, stderr: err, lines });
    });
    child.stdin.on('error', () => {});  // the server may exit before reading all of it
    if (input !== undefined && input !== null) child.stdin.write(input);
    if (closeStdin) child.stdin.end();
  });
}

// A fresh temporary folder, removed by the returned cleanup function.
export function makeTempDir(prefix = 'panelora-e2e-') {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, cleanup: () => rmSync(path, { recursive: true, force: true }) };
}

// "#RRGGBB" (and "AA" when not opaque) of a project.json colour.
export function hexColor({ red, green, blue, alpha }) {
  const byte = (c) => Math.round(c * 255).toString(16).toUpperCase().padStart(2, '0');
  return `#${byte(red)}${byte(green)}${byte(blue)}${alpha < 1 ? byte(alpha) : ''}`;
}

// An 8-bit RGB PNG file of width × height whose pixel (x, y) is pixel(x, y),
// an array [r, g, b]; with { alpha: true } an RGBA one, pixels [r, g, b, a].
export function pngImage(width, height, pixel, { alpha = false } = {}) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (bytes) => {
    let c = 0xFFFFFFFF;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  const channels = alpha ? 4 : 3;
  header.set([8, alpha ? 6 : 2, 0, 0, 0], 8);  // 8-bit RGB or RGBA, no interlace
  const raw = Buffer.alloc((channels * width + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), y * (channels * width + 1) + 1 + channels * x);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}
