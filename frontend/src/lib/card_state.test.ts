import { describe, expect, test } from 'vitest';
import { sketchTool } from './sketch';
import type { ConnectionTestResult, GatewayState } from '../types';
import { cardState, fixFor, restartNote, shortClass, type CardFacts } from './card_state';

const tool = sketchTool;

const result = (over: Partial<ConnectionTestResult> = {}): ConnectionTestResult => ({
  id: 'claude_desktop',
  status: 'ok',
  message: '请求成功（Key 模式看不到账单明细）',
  fix: '',
  action: 'none',
  protocol: 'anthropic-messages',
  base_url: 'http://127.0.0.1:47232',
  key_masked: 'sk-abcd••••wxyz',
  model: 'claude-sonnet-4-5',
  overrides: [],
  timings: { connect_ms: 1, first_byte_ms: 2, first_token_ms: 3, total_ms: 4 },
  http_status: 200,
  relay_message: '',
  ledger: null,
  ...over,
});

const refused = result({
  status: 'network',
  message: '连不上中转站：对方拒绝连接（端口没有服务在听）',
  fix: '检查网络或代理设置后再试',
});

const gateway = (status: GatewayState['status']): GatewayState => ({
  status,
  message: status === 'running' ? '本地网关运行中' : status === 'stopped' ? '本地网关未运行' : '端口 47232 被其他程序占用（nc）',
  pid: 0,
  port: 47232,
  configured: true,
  autostart: true,
});

const facts = (over: Partial<CardFacts>): CardFacts => ({ tool: tool(), accountMode: true, ...over });

describe('the card shows one state, newest fact first', () => {
  test('a ready tool without news is green', () => {
    const s = cardState(facts({}));
    expect(s.pill).toEqual({ label: '已就绪', tone: 'ready' });
    expect(s.banner?.text).toBe('✓ 已配好当前密钥，打开软件即可使用');
    expect(s.result).toBeNull();
    expect(s.note).toBe('');
  });

  test('a red result replaces the badge and the ready banner; its detail shows once', () => {
    const s = cardState(facts({ test: { result: refused, at: 5 } }));
    expect(s.pill).toEqual({ label: '连接失败', tone: 'failed' });
    expect(s.banner).toBeNull();
    expect(s.result?.line).toBe('连不上中转站：对方拒绝连接（端口没有服务在听）');
    expect(s.result?.details).toEqual(['检查网络或代理设置后再试']);
  });

  test.each([
    // what came last, whether the test result still shows
    ['test after configure', 5, 3, true],
    ['configure after test', 3, 5, false],
  ])('%s', (_name, testAt, writtenAt, shows) => {
    const s = cardState(facts({ test: { result: refused, at: testAt }, written: { restartError: '', at: writtenAt } }));
    expect(s.result !== null).toBe(shows);
    expect(s.pill.label).toBe(shows ? '连接失败' : '已就绪');
  });

  test('a write whose restart failed updates the card and adds the amber note', () => {
    const s = cardState(
      facts({ written: { restartError: '未找到可自动拉起的程序入口，请手动重新打开软件', at: 4 }, test: { result: refused, at: 2 } }),
    );
    expect(s.pill.label).toBe('已就绪');
    expect(s.result).toBeNull();
    expect(s.note).toBe('已写入，但没能自动重启：未找到可自动拉起的程序入口，请手动重新打开软件');
    // A newer test supersedes the note.
    expect(cardState(facts({ written: { restartError: 'x', at: 4 }, test: { result: result(), at: 6 } })).note).toBe('');
  });

  test('the gateway: down turns the badge red; a change of its state drops an older result', () => {
    const down = cardState(facts({ gateway: { state: gateway('port_taken'), at: 0 } }));
    expect(down.pill).toEqual({ label: '端口被占用', tone: 'failed' });
    expect(down.banner).toBeNull();
    expect(cardState(facts({ gateway: { state: gateway('stopped'), at: 0 } })).pill.label).toBe('网关未运行');

    const taken = result({ status: 'gateway_port_taken', message: '端口 47232 被其他程序占用（nc）', fix: '关闭占用端口 47232 的程序（nc）后点「启动」' });
    // Read right after the test that found it: the result stays.
    const agreed = cardState(facts({ test: { result: taken, at: 7 }, gateway: { state: gateway('port_taken'), at: 8 } }));
    expect(agreed.result?.details).toEqual(['关闭占用端口 47232 的程序（nc）后点「启动」']);
    expect(agreed.result?.fix).toBeNull();
    expect(agreed.pill.label).toBe('端口被占用');
    // Then the gateway runs: the old result goes, the card is ready.
    const later = cardState(facts({ test: { result: taken, at: 7 }, gateway: { state: gateway('running'), at: 9 } }));
    expect(later.result).toBeNull();
    expect(later.pill.label).toBe('已就绪');
    // A green result from before the gateway died goes too.
    expect(cardState(facts({ test: { result: result(), at: 3 }, gateway: { state: gateway('stopped'), at: 4 } })).result).toBeNull();
  });

  test('a tool that is no longer configured shows no old result', () => {
    const s = cardState(facts({ tool: tool({ check_status: 'unconfigured' }), test: { result: refused, at: 2 } }));
    expect(s.result).toBeNull();
    expect(s.pill.label).toBe('待配置');
    expect(cardState(facts({ tool: tool({ detected: false }), test: { result: refused, at: 2 } })).pill.label).toBe('未安装');
  });

  test('short classes and the restart note', () => {
    expect(shortClass('auth')).toBe('密钥无效');
    expect(shortClass('something_new')).toBe('连接失败');
    expect(restartNote('该工具为命令行工具')).toBe('已写入，但没能自动重启：该工具为命令行工具，请手动重新打开软件');
  });
});

describe('a fix is offered only where it changes something', () => {
  const cli = tool({ id: 'claude_cli', can_restart: false, takes_model_choice: true });
  test.each([
    ['reconfigure', true, '重新配置', { kind: 'reconfigure' }],
    ['switch_key', true, '打开密钥管理', { kind: 'tab', tab: 'keys' }],
    ['switch_key', false, '重新登录换一个 Key', { kind: 'key_signin' }],
    ['redeem', false, '去充值/兑换', { kind: 'tab', tab: 'redeem' }],
    ['support', true, '联系客服', { kind: 'tab', tab: 'support' }],
  ])('%s (account %s) is "%s"', (action, accountMode, label, step) => {
    expect(fixFor(result({ status: 'x', action }), tool(), accountMode)).toEqual({ label, step });
  });

  test('nothing to press where the user acts outside the program', () => {
    expect(fixFor(result({ status: 'gateway_port_taken', action: 'none' }), tool(), true)).toBeNull();
    expect(fixFor(result({ status: 'restart_needed', action: 'restart' }), cli, true)).toBeNull();
    expect(fixFor(result({ status: 'restart_needed', action: 'restart' }), tool(), true)?.label).toBe('重启应用');
  });

  test('a wrong address in a file that holds what a configure writes is not "fixed" by writing it again', () => {
    const wrong = result({ status: 'wrong_address', action: 'reconfigure', message: '地址不对：这个地址下没有 API（HTTP 404）', fix: '点「重新配置」写入正确的中转站地址' });
    expect(fixFor(wrong, tool({ check_status: 'mismatch' }), true)?.label).toBe('重新配置');
    expect(fixFor(wrong, tool(), true)).toEqual({ label: '联系客服', step: { kind: 'tab', tab: 'support' } });
    const s = cardState(facts({ test: { result: wrong, at: 2 } }));
    expect(s.result?.details).toEqual(['配置里已是当前中转站的地址，重新配置不会改变什么；请复制诊断信息发给客服']);
  });

  test('the model fix offers the key\'s other models, never the failing one', () => {
    const cliTool = tool({ id: 'claude_cli', can_restart: false, takes_model_choice: true });
    const r = result({ status: 'model', action: 'choose_model', model: 'claude-sonnet-4-5', models: ['claude-sonnet-4-5', 'glm-4.6', 'deepseek-chat'] });
    expect(fixFor(r, cliTool, true)).toEqual({ label: '用这个模型重新配置', step: { kind: 'choose_model', models: ['glm-4.6', 'deepseek-chat'] } });
    expect(fixFor({ ...r, models: ['claude-sonnet-4-5'] }, cliTool, true)).toBeNull();
    // A tool whose models come from the key's list gets them picked again.
    expect(fixFor(r, tool(), true)).toEqual({ label: '重新配置', step: { kind: 'reconfigure' } });
    expect(cardState(facts({ test: { result: { ...r, fix: '选一个令牌可用的模型重新配置，例如 glm-4.6' }, at: 2 } })).result?.details).toEqual([
      '点「重新配置」按令牌现在可用的模型重新写入',
    ]);
  });

  test('in key mode the key fix speaks of signing in again, not of the key list', () => {
    const auth = result({ status: 'auth', action: 'switch_key', message: '中转站不认这个密钥（HTTP 401）：密钥错误或已被禁用', fix: '到「密钥管理」检查它，或换一个令牌' });
    const s = cardState(facts({ accountMode: false, test: { result: auth, at: 3 } }));
    expect(s.result?.details).toEqual(['换一个 Key 重新登录后再检测']);
    expect(s.result?.fix?.step).toEqual({ kind: 'key_signin' });
    expect(cardState(facts({ test: { result: auth, at: 3 } })).result?.details).toEqual(['到「密钥管理」检查它，或换一个令牌']);
  });
});
