import type { DownloadProgress, UpdateCheckResult, UpdateOutcome } from '../types';

export interface Progress {
  stage: string;
  percent: number;
  message: string;
}

export const idleProgress: Progress = { stage: '', percent: 0, message: '' };
export const startingProgress: Progress = { stage: 'downloading', percent: 0, message: '正在连接下载服务器...' };

// One "update:progress" payload as the dialog shows it: a whole percent
// between 0 and 100 and a message that is never blank.
export function progressFrom(payload: DownloadProgress | null | undefined): Progress {
  const update: Partial<DownloadProgress> = payload ?? {};
  const raw = Number(update.percent ?? 0);
  const percent = Math.min(100, Math.max(0, Math.round(Number.isFinite(raw) ? raw : 0)));
  return { stage: update.stage || 'downloading', percent, message: update.message || '正在更新...' };
}

export interface UpdateDialogView {
  forced: boolean;
  pill: string;
  versions: string;
  title: string;
  changelog: string;
  closable: boolean;
  showLater: boolean;
  showBrowserDownload: boolean;
  browserDownloadDisabled: boolean;
  // The accent button: the one-click upgrade, or the download page when the
  // program cannot replace itself.
  primary: { kind: 'upgrade' | 'download'; label: string; disabled: boolean };
}

export function updateDialogView(result: UpdateCheckResult, upgrading: boolean): UpdateDialogView {
  const forced = result.force_update === true;
  const url = result.download_url ?? '';
  const autoUpdate = result.supports_auto_update !== false;
  return {
    forced,
    pill: forced ? '强制版本升级' : '发现新版本',
    versions: ` v${result.current_version ?? ''} → v${result.latest_version ?? ''}`,
    title: forced ? '当前版本过低，请先升级到最新版' : `新版 v${result.latest_version ?? ''} 已发布`,
    changelog: result.changelog || '优化了应用配置稳定性并修复已知问题。',
    closable: !forced && !upgrading,
    showLater: !forced && !upgrading,
    showBrowserDownload: url !== '' && autoUpdate,
    browserDownloadDisabled: upgrading,
    primary: autoUpdate
      ? { kind: 'upgrade', label: upgrading ? '正在升级...' : '立即一键升级', disabled: upgrading || url === '' }
      : { kind: 'download', label: '前往下载新版 ↗', disabled: url === '' },
  };
}

// The dialog shows only in the main view: a result found while the sign-in
// view shows waits there until the user is in.
export function updateDialogShown(result: UpdateCheckResult | null, open: boolean, signedIn: boolean): boolean {
  return result !== null && open && signedIn;
}

// What the page says on the start after an update was rolled back: the
// program's reason, the version that failed, and that the user may try again
// later (the same update is not offered again at this start).
export function rolledBackLines(outcome: UpdateOutcome, currentVersion: string): string[] {
  const current = currentVersion ? ` v${currentVersion}` : '';
  return [
    outcome.message,
    outcome.version ? `新版 v${outcome.version} 没能启动，已继续使用当前版本${current}。` : `已继续使用当前版本${current}。`,
    '可以稍后从右上角菜单的「检查更新」再试一次。',
  ];
}
