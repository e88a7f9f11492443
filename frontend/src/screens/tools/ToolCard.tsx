import { bannerText, bannerTone, mainButtonLabel, showsRestart, statusPill } from '../../lib/tool_card';
import type { AppConfigStatus } from '../../types';
import { GatewayLine } from './GatewayLine';
import { RestoreButton } from './RestoreButton';
import { ToolLogo } from './ToolLogo';

export function ToolCard({
  tool,
  configuring,
  restarting,
  onConfigure,
  onRestart,
  onChooseFile,
}: {
  tool: AppConfigStatus;
  configuring: boolean;
  restarting: boolean;
  onConfigure: () => void;
  onRestart: () => void;
  onChooseFile: () => void;
}) {
  const pill = statusPill(tool);
  return (
    <article className={`tool-card card ${tool.detected ? '' : 'tool-card-absent'}`} data-tool-id={tool.id}>
      <div className="tool-head">
        <ToolLogo id={tool.id} name={tool.name} />
        <div className="tool-title">
          <div className="tool-name">{tool.name}</div>
          <div className="tool-category">{tool.category}</div>
        </div>
        <span className={`status-pill pill-${pill.tone}`}>{pill.label}</span>
      </div>

      <div className={`status-banner banner-${bannerTone(tool.check_status)}`}>{bannerText(tool)}</div>

      {tool.id === 'claude_desktop' && <GatewayLine tool={tool} />}

      <div className="tool-actions">
        <button
          type="button"
          className="btn btn-accent tool-main-button"
          disabled={!tool.detected || configuring}
          onClick={onConfigure}
        >
          {mainButtonLabel(tool, configuring)}
        </button>
        {showsRestart(tool) && (
          <button type="button" className="btn btn-outline" disabled={restarting} onClick={onRestart}>
            {restarting ? '重启中' : '重启'}
          </button>
        )}
      </div>
      <div className="tool-extra">
        <button type="button" className="btn btn-outline btn-small" onClick={onChooseFile}>
          选择文件
        </button>
        <RestoreButton tool={tool} />
      </div>
    </article>
  );
}
