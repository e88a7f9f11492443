import type { AppConfigStatus } from '../types';

// The model the tool is configured with, as the program's status names it;
// "" leaves the choice to the program's writer.
export function modelForTool(tool: AppConfigStatus | undefined): string {
  return tool?.default_model ?? '';
}

// The tools whose files take the model named by the configure; the others
// are written with models picked from the key's own list (Claude Desktop's
// through its gateway's model map).
export function takesModelChoice(tool: AppConfigStatus): boolean {
  return tool.takes_model_choice === true;
}

export type PillTone = 'neutral' | 'ready' | 'pending';

export function statusPill(tool: AppConfigStatus): { label: string; tone: PillTone } {
  if (!tool.detected) return { label: '未安装', tone: 'neutral' };
  if (tool.check_status === 'ok') return { label: '已就绪', tone: 'ready' };
  return { label: '待配置', tone: 'pending' };
}

export type BannerTone = 'ok' | 'mismatch' | 'idle' | 'plain';

// The banner's colour follows the status code alone; its text only whether
// the tool is installed and ready.
export function bannerTone(checkStatus: string): BannerTone {
  switch (checkStatus) {
    case 'ok':
      return 'ok';
    case 'mismatch':
      return 'mismatch';
    case 'unconfigured':
    case 'missing':
    case 'not_installed':
      return 'idle';
    default:
      return 'plain';
  }
}

export function bannerText(tool: AppConfigStatus): string {
  if (!tool.detected) return '未检测到此软件，装好后点「重新查找」';
  if (tool.check_status === 'ok') return '✓ 已配好当前密钥，打开软件即可使用';
  return '点击下方「一键配置」即可自动写入';
}

export function mainButtonLabel(tool: AppConfigStatus, configuring: boolean): string {
  if (!tool.detected) return '未安装';
  if (configuring) return '配置中...';
  return tool.check_status === 'ok' ? '重新配置' : '一键配置';
}

export function showsRestart(tool: AppConfigStatus): boolean {
  return tool.detected && tool.can_restart;
}

export function configuredMessage(tool: AppConfigStatus, restartTicked: boolean): string {
  return `${tool.name} 配置已写入` + (restartTicked && tool.can_restart ? '并已尝试重启' : '');
}

export function configureAllMessage(successes: number, detected: number): string {
  return `全部配置完成，已写入 ${successes}/${detected} 个应用（未批量重启）`;
}
