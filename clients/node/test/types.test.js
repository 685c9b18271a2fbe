// index.d.ts against the wire tables of wire.js: a TypeScript file generated from the tables asserts,
// for every command, event, record and enumeration, the same members, the same optional ones and the
// same member types, and the compiler must accept it. Needs tsc (Debian's node-typescript).

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { wire } from '../index.js';

const index = fileURLToPath(new URL('../index.js', import.meta.url));
const shim = fileURLToPath(new URL('./fixtures/node-shim.d.ts', import.meta.url));
const tsc = spawnSync('tsc', ['--version']).status === 0 ? 'tsc' : null;

function typeOf(kind) {
  const { kind: bare } = wire.parseKind(kind);
  if (bare.endsWith('[]')) return `${typeOf(bare.slice(0, -2))}[]`;
  if (bare === 'string') return 'string';
  if (bare === 'boolean') return 'boolean';
  if (['integer', 'int32', 'number'].includes(bare)) return 'number';
  return bare;
}

const union = (names) => (names.length ? names.map((n) => JSON.stringify(n)).join(' | ') : 'never');

// Assertions that `declared` has exactly the members of `table`.
function membersCheck(label, declared, table) {
  const names = Object.keys(table);
  const required = names.filter((n) => !wire.parseKind(table[n]).optional);
  const lines = [
    `type K_${label} = Assert<Equal<keyof ${declared}, ${union(names)}>>;`,
    `type R_${label} = Assert<Equal<RequiredKeys<${declared}>, ${union(required)}>>;`,
  ];
  for (const name of names) {
    lines.push(`type M_${label}_${name} = Assert<Equal<Exclude<${declared}['${name}'], undefined>, ${typeOf(table[name])}>>;`);
  }
  return lines;
}

function generated() {
  const names = [...Object.keys(wire.enumerations), ...Object.keys(wire.records)];
  const lines = [
    `/// <reference path=${JSON.stringify(shim)} />`,
    `import type { ${names.join(', ')}, WireCommandMap, WireEventMap, AudioEvent, HelperEvents } from ${JSON.stringify(index)};`,
    `import { TolvaHelper } from ${JSON.stringify(index)};`,
    'type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends (<T>() => T extends B ? 1 : 2) ? true : false;',
    'type Assert<T extends true> = T;',
    'type RequiredKeys<T> = { [K in keyof T]-?: {} extends Pick<T, K> ? never : K }[keyof T];',
  ];
  for (const [name, values] of Object.entries(wire.enumerations)) {
    lines.push(`type E_${name} = Assert<Equal<${name}, ${union(values)}>>;`);
  }
  for (const [name, table] of Object.entries(wire.records)) lines.push(...membersCheck(name, name, table));
  const families = [['WireCommandMap', wire.commands], ['WireEventMap', wire.events]];
  for (const [map, tables] of families) {
    lines.push(`type T_${map} = Assert<Equal<keyof ${map}, ${union(Object.keys(tables))}>>;`);
    for (const [type, table] of Object.entries(tables)) {
      const declared = `${map}['${type}']`;
      lines.push(`type Y_${map}_${type} = Assert<Equal<${declared}['type'], ${JSON.stringify(type)}>>;`);
      lines.push(...membersCheck(`${map}_${type}`, declared, { type: 'string', ...table }).filter((l) => !l.includes('_type =')));
    }
  }
  // The emitter's listeners get the decoded forms.
  lines.push(
    'declare const helper: TolvaHelper;',
    'helper.on("audio", (e) => { const s: Int16Array = e.samples; const n: number = e.seq; });',
    'helper.on("hotkey", (e) => { const a: HotkeyAction = e.action; });',
    'helper.on("exit", (e) => { const r: number | undefined = e.restartInMs; });',
    '// @ts-expect-error: audio events carry samples, not Base64',
    'helper.on("audio", (e) => e.data);',
    '// @ts-expect-error: there is no such event',
    'helper.on("audioFrame", () => {});',
    'async function uses() { const d: InputDevice[] = await helper.listInputDevices(); const c: AppContext = await helper.getContext(); }',
    'type A = Assert<Equal<HelperEvents["audio"], [AudioEvent]>>;',
  );
  return `${lines.join('\n')}\n`;
}

test('index.d.ts declares the wire forms of wire.js', { skip: tsc ? false : 'needs tsc (node-typescript)' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'tolva-types-'));
  try {
    const file = join(dir, 'check.mts');
    const source = generated();
    writeFileSync(file, source);
    const result = spawnSync(tsc, ['--noEmit', '--strict', '--target', 'es2022',
      '--module', 'node16', '--moduleResolution', 'node16', '--skipLibCheck', 'false', file],
    { encoding: 'utf8' });
    // Each failing assertion by its line, whose alias names the type and member.
    const failing = [...`${result.stdout}`.matchAll(/check\.mts\((\d+),/g)]
      .map(([, line]) => source.split('\n')[Number(line) - 1]);
    assert.equal(result.status, 0, `${result.stdout}${result.stderr}${failing.join('\n')}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
