import { describe, expect, it } from 'vitest';
import { sketch } from './sketch';
import type { DownloadProgress, UpdateCheckResult } from '../types';
import { progressFrom, rolledBackLines, updateDialogShown, updateDialogView } from './update_rules';

const found = (over: Partial<UpdateCheckResult>): UpdateCheckResult =>
  sketch<UpdateCheckResult>({
    current_version: '1.0.0',
    latest_version: '1.2.0',
    has_update: true,
    supports_auto_update: true,
    download_url: 'https://dl.example.com/new.exe',
    ...over,
  });

describe('update dialog', () => {
  it('a normal update can be put off and offers both ways to update', () => {
    const view = updateDialogView(found({}), false);
    expect(view).toMatchObject({
      forced: false,
      pill: '发现新版本',
      versions: ' v1.0.0 → v1.2.0',
      title: '新版 v1.2.0 已发布',
      changelog: '优化了应用配置稳定性并修复已知问题。',
      closable: true,
      showLater: true,
      showBrowserDownload: true,
      primary: { kind: 'upgrade', label: '立即一键升级', disabled: false },
    });
  });

  it('a forced update cannot be closed or put off', () => {
    const view = updateDialogView(found({ force_update: true, changelog: '修复\n改进' }), false);
    expect(view).toMatchObject({
      forced: true,
      pill: '强制版本升级',
      title: '当前版本过低，请先升级到最新版',
      changelog: '修复\n改进',
      closable: false,
      showLater: false,
    });
  });

  it('while upgrading nothing closes it and the buttons wait', () => {
    const view = updateDialogView(found({}), true);
    expect(view).toMatchObject({
      closable: false,
      showLater: false,
      browserDownloadDisabled: true,
      primary: { kind: 'upgrade', label: '正在升级...', disabled: true },
    });
  });

  it('without self-update only the download page is offered', () => {
    const view = updateDialogView(found({ supports_auto_update: false }), false);
    expect(view.showBrowserDownload).toBe(false);
    expect(view.primary).toEqual({ kind: 'download', label: '前往下载新版 ↗', disabled: false });
    expect(updateDialogView(found({ supports_auto_update: false, download_url: '' }), false).primary.disabled).toBe(true);
  });

  it('without a download address the upgrade is disabled', () => {
    const view = updateDialogView(found({ download_url: '' }), false);
    expect(view.showBrowserDownload).toBe(false);
    expect(view.primary.disabled).toBe(true);
  });

  it('an update found while signed out waits for the main view', () => {
    expect(updateDialogShown(found({}), true, false)).toBe(false);
    expect(updateDialogShown(found({}), true, true)).toBe(true);
    expect(updateDialogShown(null, true, true)).toBe(false);
  });
});

describe('progress events', () => {
  it.each([
    [150, 100],
    [-5, 0],
    [33.4, 33],
    [33.5, 34],
    [undefined, 0],
    ['abc', 0],
  ])('percent %s shows %d', (percent, shown) => {
    expect(progressFrom(sketch<DownloadProgress>({ percent: percent as number })).percent).toBe(shown);
  });

  it('fills a blank stage and message', () => {
    expect(progressFrom(sketch<DownloadProgress>({}))).toEqual({ stage: 'downloading', percent: 0, message: '正在更新...' });
    expect(progressFrom(sketch<DownloadProgress>({ stage: 'verifying', percent: 100, message: '正在校验安装包完整性...' }))).toEqual({
      stage: 'verifying',
      percent: 100,
      message: '正在校验安装包完整性...',
    });
  });
});

describe('a rolled-back update', () => {
  it('names the reason, the version that failed and the way to try again', () => {
    expect(rolledBackLines({ message: '更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本', version: '9.0.0' }, '1.0.0')).toEqual([
      '更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本',
      '新版 v9.0.0 没能启动，已继续使用当前版本 v1.0.0。',
      '可以稍后从右上角菜单的「检查更新」再试一次。',
    ]);
  });

  it('without a recorded version it still reads whole', () => {
    expect(rolledBackLines({ message: '更新失败：x，已恢复原版本', version: '' }, '1.0.0')[1]).toBe('已继续使用当前版本 v1.0.0。');
  });
});
