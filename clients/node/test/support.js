// Shared pieces of the client's tests: the helper binary under test, a virtual clock, and waiting for
// events of a real helper process.

import { dirname, join } from 'node:path';

import { defaultBinary } from '../index.js';

export const binary = process.env.TOLVA_HELPER_BINARY || defaultBinary;
export const xkeys = process.env.TOLVA_XKEYS || join(dirname(binary), 'tests', 'xkeys');
export const onDesktop = Boolean(process.env.DISPLAY);

// Timers that fire only when the test advances the time.
export class ManualClock {
  #now = 1_000_000;
  #timers = new Map();
  #next = 1;

  now() { return this.#now; }

  setTimeout(callback, ms) {
    const handle = this.#next++;
    this.#timers.set(handle, { at: this.#now + ms, callback });
    return handle;
  }

  clearTimeout(handle) { this.#timers.delete(handle); }

  // The delays of the timers now pending, from now.
  pending() { return [...this.#timers.values()].map((t) => t.at - this.#now).sort((a, b) => a - b); }

  advance(ms) {
    this.#now += ms;
    for (const [handle, timer] of [...this.#timers].sort((a, b) => a[1].at - b[1].at)) {
      if (timer.at <= this.#now && this.#timers.has(handle)) {
        this.#timers.delete(handle);
        timer.callback();
      }
    }
  }
}

// The next `name` event of `emitter` that `accept` takes; fails after `ms` of real time, which only
// bounds a hung test.
export function nextEvent(emitter, name, accept = () => true, ms = 10000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      emitter.off(name, listener);
      reject(new Error(`no ${name} event within ${ms} ms`));
    }, ms);
    const listener = (...args) => {
      if (!accept(...args)) return;
      clearTimeout(timer);
      emitter.off(name, listener);
      resolve(args[0]);
    };
    emitter.on(name, listener);
  });
}

// The events `name` emitted until `settle` resolves.
export async function collect(emitter, name, settle) {
  const seen = [];
  const listener = (event) => seen.push(event);
  emitter.on(name, listener);
  try {
    await settle();
  } finally {
    emitter.off(name, listener);
  }
  return seen;
}
