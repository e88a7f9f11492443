import type { AppConfigStatus, ConnectionTestResult, TabId } from '../types';

// A tool can be tested once our entry is in its files (with this key or
// another one: the test then says the key does not match).
export function isConfigured(tool: AppConfigStatus): boolean {
  return tool.detected && (tool.check_status === 'ok' || tool.check_status === 'mismatch');
}

// The line on the card: green with the time to the first word and the
// model when the tool reached the relay, else the plain reason.
export function testLine(result: ConnectionTestResult): string {
  if (result.status === 'ok') {
    const parts = ['连接正常', `首字 ${result.timings.first_token_ms} ms`];
    if (result.model) parts.push(result.model);
    return parts.join(' · ');
  }
  return result.message;
}

// The second line: the ledger proof of a success, the fix of a failure,
// then what overrides our file.
export function testDetail(result: ConnectionTestResult): string[] {
  const lines: string[] = [];
  if (result.status === 'ok') lines.push(result.message);
  else if (result.fix) lines.push(result.fix);
  for (const o of result.overrides ?? []) lines.push(`${o.source}：${o.detail}`);
  return lines;
}

export type FixStep = { kind: 'reconfigure' } | { kind: 'restart' } | { kind: 'signin' } | { kind: 'tab'; tab: TabId };

// What the fix button does, with its label; null when the user has to act
// outside the program (a variable to remove, waiting out a rate limit).
// Without an account there is no key list to open: the user signs in again
// with another key.
export function fixButton(action: string, accountMode: boolean): { label: string; step: FixStep } | null {
  switch (action) {
    case 'reconfigure':
      return { label: '重新配置', step: { kind: 'reconfigure' } };
    case 'restart':
      return { label: '重启应用', step: { kind: 'restart' } };
    case 'switch_key':
      return accountMode
        ? { label: '打开密钥管理', step: { kind: 'tab', tab: 'keys' } }
        : { label: '重新登录换一个 Key', step: { kind: 'signin' } };
    case 'redeem':
      return { label: '去充值/兑换', step: { kind: 'tab', tab: 'redeem' } };
    case 'support':
      return { label: '联系客服', step: { kind: 'tab', tab: 'support' } };
    default:
      return null;
  }
}

export function testAllLabel(progress: { done: number; total: number } | null): string {
  return progress ? `检测中 ${progress.done}/${progress.total}` : '全部检测';
}

export const costNote = '检测会向中转站发一次很小的真实请求（最多 16 个 token），花费不到一分钱。';

const costNoteSeenKey = 'qorvane.connectionTestNoteSeen';

// The cost note shows until the first test ran.
export function costNoteSeen(storage: Pick<Storage, 'getItem'> | undefined): boolean {
  try {
    return storage?.getItem(costNoteSeenKey) === '1';
  } catch {
    return false;
  }
}

export function markCostNoteSeen(storage: Pick<Storage, 'setItem'> | undefined): void {
  try {
    storage?.setItem(costNoteSeenKey, '1');
  } catch {
    // a page without storage shows the note again next time
  }
}
