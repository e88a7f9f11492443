import type { AppConfigStatus, ConnectionTestResult } from '../types';

// A tool can be tested once our entry is in its files (with this key or
// another one: the test then says the key does not match).
export function isConfigured(tool: AppConfigStatus): boolean {
  return tool.detected && (tool.check_status === 'ok' || tool.check_status === 'mismatch');
}

// The reason of an override result names the first override, which the
// detail lines list with its source: the line keeps only the reason.
function withoutOverride(result: ConnectionTestResult): string {
  const first = result.overrides?.[0]?.detail;
  const tail = first ? `：${first}` : '';
  return tail && result.message.endsWith(tail) ? result.message.slice(0, -tail.length) : result.message;
}

// The line on the card: green with the time to the first word and the
// model when the tool reached the relay, else the plain reason.
export function testLine(result: ConnectionTestResult): string {
  if (result.status === 'ok') {
    const parts = ['连接正常', `首字 ${result.timings.first_token_ms} ms`];
    if (result.model) parts.push(result.model);
    return parts.join(' · ');
  }
  return withoutOverride(result);
}

// The second line: the ledger proof of a success, the fix of a failure,
// then what overrides our file, each once.
export function testDetail(result: ConnectionTestResult): string[] {
  const lines: string[] = [];
  if (result.status === 'ok') lines.push(result.message);
  else if (result.fix) lines.push(result.fix);
  for (const o of result.overrides ?? []) {
    const line = `${o.source}：${o.detail}`;
    if (!lines.includes(line)) lines.push(line);
  }
  return lines;
}

export function testAllLabel(progress: { done: number; total: number } | null): string {
  return progress ? `检测中 ${progress.done}/${progress.total}` : '全部检测';
}

// Shown until the first test ran; the program keeps that it was seen.
export const costNote = '检测会向中转站发一次很小的真实请求（最多 16 个 token），花费不到一分钱。';
