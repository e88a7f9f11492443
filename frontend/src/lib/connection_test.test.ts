import { describe, expect, test } from 'vitest';
import type { AppConfigStatus, ConnectionTestResult } from '../types';
import { isConfigured, testAllLabel, testDetail, testLine } from './connection_test';

function result(extra: Partial<ConnectionTestResult>): ConnectionTestResult {
  return {
    id: 'codex',
    status: 'ok',
    message: '请求成功（Key 模式看不到账单明细）',
    fix: '',
    action: 'none',
    protocol: 'openai-responses',
    base_url: 'https://relay.example.com/v1',
    key_masked: 'sk-abcd••••wxyz',
    model: 'gpt-5.4',
    overrides: [],
    timings: { connect_ms: 40, first_byte_ms: 500, first_token_ms: 820, total_ms: 900 },
    http_status: 200,
    relay_message: '',
    ledger: null,
    ...extra,
  };
}

describe('connection test on the card', () => {
  test('a success reads as the green line with the first word and the model', () => {
    expect(testLine(result({}))).toBe('连接正常 · 首字 820 ms · gpt-5.4');
    expect(testDetail(result({ message: '已在账单中找到这次检测，花费 $0.0001' }))).toEqual([
      '已在账单中找到这次检测，花费 $0.0001',
    ]);
  });

  test('a failure reads as its reason, then its fix and what overrides the file', () => {
    const r = result({
      status: 'overridden',
      message: '有别的设置盖过了我们写的配置',
      fix: '按提示删掉它',
      overrides: [{ source: '~/.bashrc', detail: 'ANTHROPIC_API_KEY=…' }],
    });
    expect(testLine(r)).toBe('有别的设置盖过了我们写的配置');
    expect(testDetail(r)).toEqual(['按提示删掉它', '~/.bashrc：ANTHROPIC_API_KEY=…']);
  });

  test('the override named in the reason is listed once, with its source', () => {
    const r = result({
      status: 'overridden',
      message: '有别的设置盖过了我们写的配置：环境变量 ANTHROPIC_BASE_URL 指向别处',
      fix: '按提示删掉它，然后重开终端或软件',
      overrides: [
        { source: '~/.bashrc', detail: '环境变量 ANTHROPIC_BASE_URL 指向别处' },
        { source: '~/.bashrc', detail: '环境变量 ANTHROPIC_BASE_URL 指向别处' },
      ],
    });
    expect(testLine(r)).toBe('有别的设置盖过了我们写的配置');
    expect(testDetail(r)).toEqual(['按提示删掉它，然后重开终端或软件', '~/.bashrc：环境变量 ANTHROPIC_BASE_URL 指向别处']);
  });

  test('only tools with our entry can be tested', () => {
    const tool = (detected: boolean, check_status: string) =>
      ({ id: 'x', name: 'x', category: '', detected, check_status, can_restart: false }) as AppConfigStatus;
    expect(isConfigured(tool(true, 'ok'))).toBe(true);
    expect(isConfigured(tool(true, 'mismatch'))).toBe(true);
    expect(isConfigured(tool(true, 'unconfigured'))).toBe(false);
    expect(isConfigured(tool(false, 'ok'))).toBe(false);
  });

  test('progress of test-all', () => {
    expect(testAllLabel(null)).toBe('全部检测');
    expect(testAllLabel({ done: 2, total: 5 })).toBe('检测中 2/5');
  });
});
