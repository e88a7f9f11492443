import { describe, expect, it } from 'vitest';
import { sketchTool } from './sketch';
import {
  bannerText,
  bannerTone,
  configuredMessage,
  mainButtonLabel,
  modelForTool,
  showsRestart,
  statusPill,
} from './tool_card';

const tool = sketchTool;

describe('tool card', () => {
  it.each([
    // detected, status, pill, banner, button, restart
    [false, 'not_installed', '未安装', '未检测到此软件，装好后点「重新查找」', '未安装', false],
    [false, 'ok', '未安装', '未检测到此软件，装好后点「重新查找」', '未安装', false],
    [true, 'ok', '已就绪', '✓ 已配好当前密钥，打开软件即可使用', '重新配置', true],
    [true, 'mismatch', '待配置', '点击下方「一键配置」即可自动写入', '一键配置', true],
    [true, 'missing', '待配置', '点击下方「一键配置」即可自动写入', '一键配置', true],
  ])('detected %s with %s', (detected, check_status, pill, banner, button, restart) => {
    const t = tool({ detected, check_status });
    expect(statusPill(t).label).toBe(pill);
    expect(bannerText(t)).toBe(banner);
    expect(mainButtonLabel(t, false)).toBe(button);
    expect(showsRestart(t)).toBe(restart);
  });

  it('a running configure shows on installed tools only', () => {
    expect(mainButtonLabel(tool({}), true)).toBe('配置中...');
    expect(mainButtonLabel(tool({ detected: false }), true)).toBe('未安装');
  });

  it.each([
    ['ok', 'ok'],
    ['mismatch', 'mismatch'],
    ['unconfigured', 'idle'],
    ['missing', 'idle'],
    ['not_installed', 'idle'],
    ['something else', 'plain'],
  ])('status %s colours the banner %s', (status, tone) => {
    expect(bannerTone(status)).toBe(tone);
  });

  // Which tool has which model is the program's (its status names it).
  it.each([
    ['claude_cli', 'claude-sonnet-4-5', 'claude-sonnet-4-5'],
    ['codex', 'gpt-5.4', 'gpt-5.4'],
    ['opencode', undefined, ''],
  ])('configures %s with the model its status names', (id, default_model, model) => {
    expect(modelForTool(tool({ id, default_model }))).toBe(model);
  });

  it('names no model for a tool the list does not hold', () => {
    expect(modelForTool(undefined)).toBe('');
  });

  it('mentions the restart only when asked for and possible', () => {
    expect(configuredMessage(tool({}), true)).toBe('Claude 桌面端 配置已写入并已尝试重启');
    expect(configuredMessage(tool({}), false)).toBe('Claude 桌面端 配置已写入');
    expect(configuredMessage(tool({ can_restart: false }), true)).toBe('Claude 桌面端 配置已写入');
  });
});
