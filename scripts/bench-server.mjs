// The plumbing of the benchmarks (scripts/bench-export.mjs): the binary, the
// peers (their folder, the sample screenshot they use, the python3 and the
// sharp they run on), medians, the CPU time of ended children, and a server
// over stdio (one JSON-RPC message per line) with its CPU time and peak
// memory read from /proc (Linux only; elsewhere undefined, printed as —) and
// its resident memory.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const bin = resolve(process.env.PANELORA_BIN || join(root, 'build/panelora-mcp'));
export const peers = resolve(process.env.PEERS_DIR || join(root, '../shared/peers'));
export const screenshot = join(peers, 'input/screen-1206x2622.png');
// Debian's python3 has python3-pil; elsewhere name one that has Pillow.
export const peersPython = process.env.PEERS_PYTHON || '/usr/bin/python3';
// sharp as `install-deps.sh --peers` installs it, else where the peers'
// README sets it up.
export const sharpDir = process.env.SHARP_DIR
  || [join(root, 'bench/peers'), join(tmpdir(), 'peers-sharp')].find((dir) => existsSync(join(dir, 'node_modules/sharp')));
export const now = () => Number(process.hrtime.bigint()) / 1e9;
export const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// User and system CPU seconds of the children of this process that have
// ended and been waited for (clock ticks of 1/100 s).
export function childrenCpuSeconds() {
  try {
    const stat = readFileSync('/proc/self/stat', 'utf8');
    const fields = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
    return (Number(fields[13]) + Number(fields[14])) / 100;
  } catch { return undefined; }
}

export class Server {
  constructor() {
    this.child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.pending = new Map();
    this.nextId = 1;
    let buffer = '';
    this.child.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (let end; (end = buffer.indexOf('\n')) >= 0;) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        const waiter = this.pending.get(message.id);
        if (waiter) { this.pending.delete(message.id); waiter(message); }
      }
    });
    this.exited = new Promise((done) => this.child.on('exit', done));
  }
  // The reply's promise, which carries the request's id as `id`.
  request(method, params = {}) {
    const id = this.nextId++;
    const reply = new Promise((done) => this.pending.set(id, done));
    this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    reply.id = id;
    return reply;
  }
  notify(method, params) { this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method, params }) + '\n'); }
  async call(name, args) {
    const reply = await this.request('tools/call', { name, arguments: args });
    if (reply.error || reply.result.isError) throw new Error(`${name}: ${JSON.stringify(reply).slice(0, 500)}`);
    return reply.result;
  }
  initialize() {
    return this.request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  }
  // initialize, then the initialized notification; gives the server.
  async start() {
    await this.initialize();
    this.notify('notifications/initialized');
    return this;
  }
  // User and system CPU seconds so far (clock ticks of 1/100 s).
  cpuSeconds() {
    try {
      const fields = readFileSync(`/proc/${this.child.pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return (Number(fields[11]) + Number(fields[12])) / 100;
    } catch { return undefined; }
  }
  // Peak resident memory in MB.
  peakMB() {
    try {
      const status = readFileSync(`/proc/${this.child.pid}/status`, 'utf8');
      return Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024;
    } catch { return undefined; }
  }
  // Resident memory now in MB: VmRSS, or where there is no /proc, what ps says.
  residentMB() {
    try {
      const status = readFileSync(`/proc/${this.child.pid}/status`, 'utf8');
      return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
    } catch {
      const kilobytes = Number(spawnSync('ps', ['-o', 'rss=', '-p', String(this.child.pid)], { encoding: 'utf8' }).stdout);
      return kilobytes ? kilobytes / 1024 : undefined;
    }
  }
  async close() { this.child.stdin.end(); await this.exited; }
}
