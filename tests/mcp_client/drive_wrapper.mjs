// Drives a real MCP server through toolprime with the official TypeScript SDK client, and
// serves the init request itself, so that one process sees both sides in order.
//
// Usage: node drive_wrapper.mjs TOOLPRIME_BIN SERVER_ENTRY WRAPPER_LOG
//
// Prints what happened, one event a line, in the order it happened; the test compares the
// lines. The init answer is held back for a moment, and the event that releases it tells
// whether any tool answer had arrived meanwhile: the wrapper must not forward the tool call
// before the init request is over. Everything toolprime and the server write on standard
// error is written to WRAPPER_LOG. Exits with 1 when the exchange could not run to its end.

import { writeFileSync } from "node:fs";
import { createServer } from "node:http";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [toolprime, serverEntry, wrapperLog] = process.argv.slice(2);
const initHoldMs = 300;

const events = [];
const event = (text) => events.push(text);
let toolAnswers = 0;
let wrapperErr = "";

function finish(code) {
  writeFileSync(wrapperLog, wrapperErr);
  process.stdout.write(events.map((line) => line + "\n").join(""));
  process.exit(code);
}

// A generous safety net: the whole exchange takes well under a second.
setTimeout(() => {
  event("gave up waiting");
  finish(1);
}, 45000).unref();

const initServer = createServer((request, response) => {
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", () => {
    const body = Buffer.concat(chunks).toString("utf8");
    event(`init request: ${request.method} ${request.url} ` +
          `x-init-token=${request.headers["x-init-token"]} body=${body}`);
    setTimeout(() => {
      event(`init answer released after ${toolAnswers} tool answers`);
      response.writeHead(200, { "Content-Type": "text/plain" });
      response.end("init ok");
    }, initHoldMs);
  });
});
await new Promise((resolve) => initServer.listen(0, "127.0.0.1", resolve));
const initURL = `http://127.0.0.1:${initServer.address().port}/init`;

const transport = new StdioClientTransport({
  command: toolprime,
  args: [
    "--init-method", "POST",
    "--init-url", initURL,
    "--init-header", "X-Init-Token: t1",
    "--init-request-body", '{"session":"mcp"}',
    "--", process.execPath, serverEntry, "stdio",
  ],
  // The transport hands the child only a few variables of its own choosing; these are the
  // ones that matter here, and no proxy setting reaches the wrapper.
  env: { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: process.env.HOME ?? "/", TZ: "UTC" },
  stderr: "pipe",
});
transport.stderr.on("data", (chunk) => (wrapperErr += chunk.toString("utf8")));

const client = new Client({ name: "toolprime-real-client-test", version: "1.0.0" });
const textOf = (result) => result.content.map((part) => part.text).join("|");

try {
  await client.connect(transport);
  const server = client.getServerVersion();
  event(`initialize: server ${server.name}, tools capability ` +
        `${client.getServerCapabilities()?.tools !== undefined}`);

  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name);
  event(`tools/list: echo ${names.includes("echo")}, get-sum ${names.includes("get-sum")}`);

  const echoed = await client.callTool({ name: "echo", arguments: { message: "first call" } });
  toolAnswers++;
  event(`tools/call echo: ${textOf(echoed)} isError=${echoed.isError ?? false}`);

  const summed = await client.callTool({ name: "get-sum", arguments: { a: 2, b: 40 } });
  toolAnswers++;
  event(`tools/call get-sum: ${textOf(summed)} isError=${summed.isError ?? false}`);

  const stderrEnded = new Promise((resolve) => transport.stderr.on("end", resolve));
  await client.close();
  initServer.close();
  // The wrapper's last log lines may still be in the pipe after the process has gone.
  await stderrEnded;
  finish(0);
} catch (error) {
  event(`failed: ${error?.message ?? error}`);
  finish(1);
}
