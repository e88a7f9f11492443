import { describe, expect, it } from 'vitest';
import { sketch } from './sketch';
import type { AppConfigStatus } from '../types';
import { restoreConfirmText, restoredMessage, showsRestore } from './restore';

const tool = (over: Partial<AppConfigStatus>): AppConfigStatus =>
  sketch<AppConfigStatus>({
    id: 'codex',
    name: 'ChatGPT / Codex',
    category: '终端编程',
    detected: true,
    check_status: 'ok',
    can_restart: true,
    ...over,
  });

describe('restore', () => {
  it('is offered only with files to put back', () => {
    expect(showsRestore(tool({}))).toBe(false);
    expect(showsRestore(tool({ restore_files: [] }))).toBe(false);
    expect(showsRestore(tool({ restore_files: ['~/.codex/config.toml'] }))).toBe(true);
  });

  it('names every file in the confirmation', () => {
    const text = restoreConfirmText(tool({ restore_files: ['~/.codex/config.toml', '~/.codex/auth.json'] }));
    expect(text.startsWith('还原 ChatGPT / Codex 的配置？')).toBe(true);
    expect(text.endsWith('· ~/.codex/config.toml\n· ~/.codex/auth.json')).toBe(true);
  });

  it('passes on what the program kept', () => {
    expect(restoredMessage(tool({ check_message: '暂未配置' }))).toBe('ChatGPT / Codex 已还原');
    expect(restoredMessage(tool({ check_message: '暂未配置（已还原，部分内容保留当前值：a）' }))).toBe(
      'ChatGPT / Codex 已还原（已还原，部分内容保留当前值：a）',
    );
  });
});
