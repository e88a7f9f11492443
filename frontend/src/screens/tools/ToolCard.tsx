import { fixButton, isConfigured, testDetail, testLine, type FixStep } from '../../lib/connection_test';
import { bannerText, bannerTone, mainButtonLabel, showsRestart, statusPill } from '../../lib/tool_card';
import type { AppConfigStatus, ConnectionTestResult } from '../../types';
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
  testResult,
  testing,
  onTest,
  onFix,
  accountMode,
}: {
  tool: AppConfigStatus;
  configuring: boolean;
  restarting: boolean;
  onConfigure: () => void;
  onRestart: () => void;
  onChooseFile: () => void;
  testResult?: ConnectionTestResult;
  testing: boolean;
  onTest: () => void;
  onFix: (step: FixStep) => void;
  accountMode: boolean;
}) {
  const pill = statusPill(tool);
  const fix = testResult && testResult.status !== 'ok' ? fixButton(testResult.action, accountMode) : null;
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
        {isConfigured(tool) && (
          <button type="button" className="btn btn-outline btn-small test-button" disabled={testing} onClick={onTest}>
            {testing ? '检测中...' : '检测'}
          </button>
        )}
      </div>
      {testResult && (
        <div className={`test-result ${testResult.status === 'ok' ? 'test-ok' : 'test-failed'}`} data-status={testResult.status}>
          <div className="test-line">{testLine(testResult)}</div>
          {testDetail(testResult).map((line, i) => (
            <div className="test-detail" key={i}>
              {line}
            </div>
          ))}
          {fix && (
            <button type="button" className="btn btn-accent btn-small test-fix" onClick={() => onFix(fix.step)}>
              {fix.label}
            </button>
          )}
        </div>
      )}
    </article>
  );
}
