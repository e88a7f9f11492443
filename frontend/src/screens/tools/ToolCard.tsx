import { useState } from 'react';
import type { CardState, FixStep } from '../../lib/card_state';
import { isConfigured } from '../../lib/connection_test';
import { mainButtonLabel, showsRestart } from '../../lib/tool_card';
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
  state,
  testing,
  onTest,
  onFix,
}: {
  tool: AppConfigStatus;
  configuring: boolean;
  restarting: boolean;
  onConfigure: () => void;
  onRestart: () => void;
  onChooseFile: () => void;
  state: CardState;
  testing: boolean;
  onTest: () => void;
  // `model`: the model chosen for a "choose_model" fix.
  onFix: (step: FixStep, model?: string) => void;
}) {
  const { pill, banner, result, note } = state;
  return (
    <article className={`tool-card card ${tool.detected ? '' : 'tool-card-absent'}`} data-tool-id={tool.id}>
      <div className="tool-head">
        <ToolLogo logo={tool.logo} name={tool.name} />
        <div className="tool-title">
          <div className="tool-name">{tool.name}</div>
          <div className="tool-category">{tool.category}</div>
        </div>
        <span className={`status-pill pill-${pill.tone}`}>{pill.label}</span>
      </div>

      {banner && <div className={`status-banner banner-${banner.tone}`}>{banner.text}</div>}
      {note && (
        <div className="card-note" role="status">
          {note}
        </div>
      )}

      {tool.feeds_gateway && <GatewayLine />}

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
      {result && (
        <div className={`test-result ${result.ok ? 'test-ok' : 'test-failed'}`} data-status={result.status}>
          <div className="test-line">{result.line}</div>
          {result.details.map((line, i) => (
            <div className="test-detail" key={i}>
              {line}
            </div>
          ))}
          {result.fix && result.fix.step.kind === 'choose_model' ? (
            <ModelChoice models={result.fix.step.models} label={result.fix.label} onChoose={(model) => onFix({ kind: 'reconfigure' }, model)} />
          ) : (
            result.fix && (
              <button type="button" className="btn btn-accent btn-small test-fix" onClick={() => result.fix && onFix(result.fix.step)}>
                {result.fix.label}
              </button>
            )
          )}
        </div>
      )}
    </article>
  );
}

// The models the key serves, to configure the tool with one of them.
function ModelChoice({ models, label, onChoose }: { models: string[]; label: string; onChoose: (model: string) => void }) {
  const [model, setModel] = useState(models[0] ?? '');
  return (
    <div className="model-choice">
      <select className="model-select" aria-label="令牌可用的模型" value={model} onChange={(event) => setModel(event.target.value)}>
        {models.map((m) => (
          <option key={m} value={m}>
            {m}
          </option>
        ))}
      </select>
      <button type="button" className="btn btn-accent btn-small test-fix" disabled={!model} onClick={() => onChoose(model)}>
        {label}
      </button>
    </div>
  );
}
