import type { AppConfigStatus } from '../types';

// The tool card's "还原": offered while the program stands behind the
// tool's configuration, confirmed with the files it will change.

export function showsRestore(tool: AppConfigStatus): boolean {
  return (tool.restore_files?.length ?? 0) > 0;
}

export function restoreConfirmText(tool: AppConfigStatus): string {
  const files = (tool.restore_files ?? []).map((file) => `· ${file}`).join('\n');
  return (
    `还原 ${tool.name} 的配置？\n\n` +
    `本程序写入的内容将恢复为首次配置前的样子，你之后自己改的设置会保留。将改动以下文件：\n${files}`
  );
}

// The toast after an undo; a note of the program about values it kept
// (changed by the user in a way that hides the old one) is passed on.
export function restoredMessage(fresh: AppConfigStatus): string {
  const message = fresh.check_message ?? '';
  const kept = message.indexOf('（已还原');
  return `${fresh.name} 已还原` + (kept >= 0 ? message.slice(kept) : '');
}
