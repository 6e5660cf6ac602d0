#!/usr/bin/env node
// An MCP client as most are written: a Node program that spawns the server with
// child_process.spawn and stdio 'pipe' (socketpairs, as libuv makes them), sends a JSON-RPC
// request, awaits its answer and sends the next. The server under test echoes every line, so
// each answer must equal its request byte for byte. Built-in modules only.
//
// Usage:
//   user_client.js session BYTES PACE_MS MESSAGES -- COMMAND...
//     One session: a first tools/call and the end of what toolprime does after it (the release
//     of the HTTP library), then MESSAGES measured requests of BYTES bytes (line feed
//     included), each sent PACE_MS after the one before at the earliest (0: back to back).
//     Prints "total_ns N", "relay_cpu_ns N" and "latency_ns N N ..." lines.
//   user_client.js concurrent BYTES MESSAGES SESSIONS -- COMMAND...
//     SESSIONS copies of COMMAND at once, each primed in the same way; then every
//     session sends MESSAGES awaited requests at the same time. Prints "total_ns N".
//
// relay_cpu_ns is the processor time, between the first measured request and the last answer,
// of every process that COMMAND started (itself and its descendants) whose standard input or
// output is one of the client's sockets: the relay's own processes, not the server behind it.
// Any failure prints "error: WHAT" and exits with 1.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');

function fail(what) {
  process.stdout.write(`error: ${what}\n`);
  process.exit(1);
}

/// A tools/call request of exactly `bytes` bytes, line feed included, told apart by `id`.
function request(id, bytes) {
  const head = `{"jsonrpc":"2.0","id":"${id}","method":"tools/call",` +
      '"params":{"name":"echo","arguments":{"padding":"';
  const tail = '"}}}\n';
  const padding = bytes - head.length - tail.length;
  if (padding < 0) fail(`${bytes} bytes cannot hold a request`);
  return Buffer.from(head + 'x'.repeat(padding) + tail);
}

/// One spawned server and the answer it is expected to give next.
class Session {
  constructor(command) {
    this.child = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
    this.child.on('error', (error) => fail(`${command[0]}: ${error.message}`));
    this.child.stdin.on('error', (error) => fail(`writing: ${error.message}`));
    this.expected = null;
    this.chunks = [];
    this.got = 0;
    this.child.stdout.on('data', (chunk) => this.receive(chunk));
    this.child.stdout.on('end', () => {
      if (this.expected !== null) fail('the server ended before its answer');
    });
  }

  /// Sends `line` and resolves with the time its answer took to come back whole, in ns. A relay
  /// that stalls for a minute fails the run (the bench driver's limit too).
  roundTrip(line) {
    return new Promise((resolve) => {
      this.expected = line;
      this.done = resolve;
      this.stall = setTimeout(() => fail('no whole answer within 60 s'), 60000);
      this.began = process.hrtime.bigint();
      this.child.stdin.write(line);
    });
  }

  receive(chunk) {
    if (this.expected === null) fail('bytes that answer no request');
    this.chunks.push(chunk);
    this.got += chunk.length;
    if (this.got < this.expected.length) return;
    const ended = process.hrtime.bigint();
    clearTimeout(this.stall);
    const answer = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks);
    if (!answer.equals(this.expected)) fail('an answer differs from its request');
    this.chunks = [];
    this.got = 0;
    this.expected = null;
    this.done(ended - this.began);
  }

  /// Closes the server's input and resolves with its exit status once it has ended.
  close() {
    return new Promise((resolve) => {
      this.child.on('close', (code, signal) => resolve(signal === null ? code : signal));
      this.child.stdin.end();
    });
  }
}

function readText(path) {
  try {
    return fs.readFileSync(path, 'utf8');
  } catch {
    return '';  // the process or thread has just gone
  }
}

function isSocket(pid, fd) {
  try {
    return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:');
  } catch {
    return false;
  }
}

/// The thread ids of process `pid`; null once it has gone.
function tasksOf(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return null;
  }
}

/// The relay's processes: `root` and its descendants whose standard input or output is a
/// socket of the client's.
function relayProcesses(root) {
  const relays = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    const tasks = tasksOf(pid);
    if (tasks === null) continue;
    if (isSocket(pid, 0) || isSocket(pid, 1)) relays.push(pid);
    for (const tid of tasks) {
      for (const child of readText(`/proc/${pid}/task/${tid}/children`).split(' ')) {
        if (child.trim() !== '') pending.push(Number(child));
      }
    }
  }
  return relays;
}

/// Processor time so far, in ns, of every thread of the relay's processes, by thread id.
function relayThreadTimes(relays) {
  const times = new Map();
  for (const pid of relays) {
    for (const tid of tasksOf(pid) || []) {
      const time = readText(`/proc/${pid}/task/${tid}/schedstat`).split(' ')[0];
      if (time) times.set(tid, BigInt(time));
    }
  }
  return times;
}

function residentKiB(pid) {
  const match = /VmRSS:\s*(\d+)/.exec(readText(`/proc/${pid}/status`));
  return match ? Number(match[1]) : 0;
}

/// Waits until the release after the first tool call, which toolprime runs once the call has
/// gone on to the child, is over in every relay process: the HTTP library is no longer mapped and the
/// resident size has stayed the same for 20 ms. The same wait as the pipe client's
/// (release_end.cpp).
async function releaseEnded(relays) {
  const deadline = Date.now() + 10000;
  for (const pid of relays) {
    while (readText(`/proc/${pid}/maps`).includes('/libcurl.so')) {
      if (Date.now() > deadline) fail('the release after the first tool call did not end');
      await sleep(1);
    }
    let last = residentKiB(pid);
    for (let steady = 0; steady < 20;) {
      if (Date.now() > deadline) fail('the release after the first tool call did not end');
      await sleep(1);
      const now = residentKiB(pid);
      steady = now === last ? steady + 1 : 0;
      last = now;
    }
  }
}

/// The time the threads present at `after` spent since `before`.
function timeBetween(before, after) {
  let total = 0n;
  for (const [tid, time] of after) total += time - (before.get(tid) ?? 0n);
  return total;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function endSession(session) {
  const status = await session.close();
  if (status !== 0) fail(`the server ended with ${status}`);
}

async function runSession(bytes, paceMs, messages, command) {
  const lines = [];
  for (let i = 0; i < messages; ++i) lines.push(request(`m${i}`, bytes));
  const session = new Session(command);
  await session.roundTrip(request('prime', 1024));
  const relays = relayProcesses(session.child.pid);
  await releaseEnded(relays);
  const latencies = [];
  const cpuBefore = relayThreadTimes(relays);
  const began = process.hrtime.bigint();
  for (let i = 0; i < messages; ++i) {
    if (paceMs > 0 && i > 0) {
      const due = began + BigInt(Math.round(i * paceMs * 1e6));
      const left = Number(due - process.hrtime.bigint()) / 1e6;
      if (left > 0) await sleep(left);
    }
    latencies.push(await session.roundTrip(lines[i]));
  }
  const total = process.hrtime.bigint() - began;
  const cpu = timeBetween(cpuBefore, relayThreadTimes(relays));
  await endSession(session);
  process.stdout.write(`total_ns ${total}\nrelay_cpu_ns ${cpu}\nlatency_ns ${latencies.join(' ')}\n`);
}

async function runConcurrent(bytes, messages, count, command) {
  const lines = [];
  for (let i = 0; i < messages; ++i) lines.push(request(`m${i}`, bytes));
  const sessions = [];
  for (let i = 0; i < count; ++i) sessions.push(new Session(command));
  await Promise.all(sessions.map((session) => session.roundTrip(request('prime', 1024))));
  await Promise.all(sessions.map((session) => releaseEnded(relayProcesses(session.child.pid))));
  const began = process.hrtime.bigint();
  await Promise.all(sessions.map(async (session) => {
    for (const line of lines) await session.roundTrip(line);
  }));
  const total = process.hrtime.bigint() - began;
  await Promise.all(sessions.map(endSession));
  process.stdout.write(`total_ns ${total}\n`);
}

function nonNegative(text, what) {
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0) fail(`${what} must be a number, not ${text}`);
  return value;
}

function main() {
  const args = process.argv.slice(2);
  const split = args.indexOf('--');
  if (split < 0 || split === args.length - 1) fail('usage: see the head of user_client.js');
  const command = args.slice(split + 1);
  const [mode, ...numbers] = args.slice(0, split).map((word, i) => (i === 0 ? word : nonNegative(word, 'every setting')));
  if (mode === 'session' && numbers.length === 3) return runSession(...numbers, command);
  if (mode === 'concurrent' && numbers.length === 3) return runConcurrent(...numbers, command);
  return fail('usage: see the head of user_client.js');
}

main();
