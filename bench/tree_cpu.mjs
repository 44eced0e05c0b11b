// CPU time of a process and every process below it, from /proc: a browser's whole tree
// (browser, renderer, compositor, audio) is what a page costs.
import fs from 'node:fs';

const kTicks = 100;  // clock ticks a second in /proc (USER_HZ)

// What a process of the browser is: its --type (renderer, gpu-process, utility), or browser.
function kind(pid) {
  try {
    const type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
    return type ? type[1] : 'browser';
  } catch (e) {
    return 'gone';
  }
}

// CPU seconds used so far by `pid` and every process below it: `all`, and by kind.
export function treeCpu(pid) {
  const children = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch (e) {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / kTicks);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const byKind = { all: 0 };
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    const k = kind(p);
    byKind[k] = (byKind[k] || 0) + (cpu.get(p) || 0);
    byKind.all += cpu.get(p) || 0;
    todo.push(...(children.get(p) || []));
  }
  return byKind;
}
