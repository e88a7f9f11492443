import type { AppConfigStatus, ConnectionTestResult, GatewayState, TabId } from '../types';
import { testDetail, testLine } from './connection_test';
import { bannerText, bannerTone, showsRestart, statusPill, takesModelChoice, type BannerTone, type PillTone } from './tool_card';

// What a tool card shows, from one place: the program's status check, the
// latest connection test, the gateway's state (Claude Desktop) and the
// outcome of the last configure or undo. Each fact carries the moment it
// arrived (`stamp()`), and the newest wins: a configure or undo, or a change
// of the gateway's state, makes an older test result go; a red result turns
// the badge into its short class; a write whose restart failed says so.

let clock = 0;
// A moment for a fact: larger is newer, across every card of the page.
export function stamp(): number {
  return ++clock;
}

export interface CardFacts {
  tool: AppConfigStatus;
  test?: { result: ConnectionTestResult; at: number };
  // The last configure, undo or restart of the card; `restartError` is why
  // the restart after a write failed ("" when it did not fail or was not
  // asked).
  written?: { restartError: string; at: number };
  // Claude Desktop only: the gateway's state and when its status last changed.
  gateway?: { state: GatewayState; at: number } | null;
  accountMode: boolean;
}

export type CardPillTone = PillTone | 'failed';

export type FixStep =
  | { kind: 'reconfigure' }
  | { kind: 'restart' }
  | { kind: 'key_signin' }
  | { kind: 'choose_model'; models: string[] }
  | { kind: 'tab'; tab: TabId };

export interface CardResult {
  status: string;
  ok: boolean;
  line: string;
  details: string[];
  fix: { label: string; step: FixStep } | null;
}

export interface CardState {
  pill: { label: string; tone: CardPillTone };
  banner: { text: string; tone: BannerTone } | null;
  result: CardResult | null;
  // The amber note after a write whose restart failed.
  note: string;
}

// The badge of a red result: what went wrong, in a word or two.
const shortClasses: Record<string, string> = {
  not_configured: '密钥不一致',
  overridden: '被覆盖',
  restart_needed: '需重启',
  network: '连接失败',
  timeout: '连接超时',
  gateway_not_running: '网关未运行',
  gateway_port_taken: '端口被占用',
  auth: '密钥无效',
  model: '模型不可用',
  balance: '余额不足',
  rate_limited: '被限流',
  wrong_address: '地址不对',
  relay_error: '中转站出错',
};

export function shortClass(status: string): string {
  return shortClasses[status] ?? '连接失败';
}

const manualRestart = '请手动重新打开软件';

// A wrong address in a file that already holds what a configure writes (the
// status check says "ok"): writing it again changes nothing.
function rewriteChangesNothing(result: ConnectionTestResult, tool: AppConfigStatus): boolean {
  return result.status === 'wrong_address' && tool.check_status === 'ok';
}

const sameAddressFix = '配置里已是当前中转站的地址，重新配置不会改变什么；请复制诊断信息发给客服';

export function restartNote(reason: string): string {
  // The program's reason may already end with the request to open the tool.
  const bare = reason.replace(new RegExp(`[，,。\\s]*${manualRestart}[。]?$`), '').trim();
  return `已写入，但没能自动重启：${bare || '原因未知'}，${manualRestart}`;
}

// The fix a red result offers, or null when none would change anything.
export function fixFor(
  result: ConnectionTestResult,
  tool: AppConfigStatus,
  accountMode: boolean,
): { label: string; step: FixStep } | null {
  switch (result.action) {
    case 'reconfigure':
      return rewriteChangesNothing(result, tool)
        ? { label: '联系客服', step: { kind: 'tab', tab: 'support' } }
        : { label: '重新配置', step: { kind: 'reconfigure' } };
    case 'restart':
      // A command-line tool has no program to restart: the fix text says
      // to open a new terminal.
      return showsRestart(tool) ? { label: '重启应用', step: { kind: 'restart' } } : null;
    case 'switch_key':
      // Without an account there is no key list: another key means signing
      // in with it.
      return accountMode
        ? { label: '打开密钥管理', step: { kind: 'tab', tab: 'keys' } }
        : { label: '重新登录换一个 Key', step: { kind: 'key_signin' } };
    case 'choose_model': {
      // A tool that picks its models from the key's list gets them picked
      // again by a configure.
      if (!takesModelChoice(tool)) return { label: '重新配置', step: { kind: 'reconfigure' } };
      const models = (result.models ?? []).filter((m) => m && m !== result.model);
      return models.length > 0 ? { label: '用这个模型重新配置', step: { kind: 'choose_model', models } } : null;
    }
    case 'redeem':
      return { label: '去充值/兑换', step: { kind: 'tab', tab: 'redeem' } };
    case 'support':
      return { label: '联系客服', step: { kind: 'tab', tab: 'support' } };
    default:
      return null;
  }
}

function resultView(result: ConnectionTestResult, tool: AppConfigStatus, accountMode: boolean): CardResult {
  const ok = result.status === 'ok';
  let details = testDetail(result);
  // Key mode has no key list; the program's fix names it for accounts.
  if (!ok && result.action === 'switch_key' && !accountMode) {
    details = details.map((line) => (line === result.fix ? '换一个 Key 重新登录后再检测' : line));
  }
  if (!ok && result.action === 'choose_model' && !takesModelChoice(tool)) {
    details = details.map((line) => (line === result.fix ? '点「重新配置」按令牌现在可用的模型重新写入' : line));
  }
  if (!ok && rewriteChangesNothing(result, tool)) {
    details = details.map((line) => (line === result.fix ? sameAddressFix : line));
  }
  return { status: result.status, ok, line: testLine(result), details, fix: ok ? null : fixFor(result, tool, accountMode) };
}

// A gateway state read after a test that found the same (the card reads it
// at once after such a test) leaves the test's result standing.
function gatewayAgrees(testStatus: string, state: GatewayState): boolean {
  return (
    (testStatus === 'gateway_port_taken' && state.status === 'port_taken') ||
    (testStatus === 'gateway_not_running' && state.status === 'stopped')
  );
}

function gatewayDown(facts: CardFacts): GatewayState | null {
  const state = facts.gateway?.state;
  if (!state || !state.configured || state.status === 'running') return null;
  return facts.tool.detected && facts.tool.check_status === 'ok' ? state : null;
}

export function cardState(facts: CardFacts): CardState {
  const { tool, test, written } = facts;
  const testable = tool.detected && (tool.check_status === 'ok' || tool.check_status === 'mismatch');
  const gateway = facts.gateway;
  const gatewayFresh = gateway && test ? test.at < gateway.at && !gatewayAgrees(test.result.status, gateway.state) : false;
  const current = test && testable && test.at > (written?.at ?? 0) && !gatewayFresh ? test.result : null;
  const result = current ? resultView(current, tool, facts.accountMode) : null;
  const note = written?.restartError && !(test && test.at > written.at) ? restartNote(written.restartError) : '';

  if (!tool.detected) {
    return { pill: statusPill(tool), banner: { text: bannerText(tool), tone: bannerTone(tool.check_status) }, result: null, note: '' };
  }
  if (result && !result.ok) return { pill: { label: shortClass(result.status), tone: 'failed' }, banner: null, result, note };
  const down = gatewayDown(facts);
  if (down) {
    const label = down.status === 'port_taken' ? '端口被占用' : '网关未运行';
    return { pill: { label, tone: 'failed' }, banner: null, result, note };
  }
  return { pill: statusPill(tool), banner: { text: bannerText(tool), tone: bannerTone(tool.check_status) }, result, note };
}
