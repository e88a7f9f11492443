import { useEffect } from 'react';
import { cardState, type FixStep } from '../../lib/card_state';
import { costNote, testAllLabel } from '../../lib/connection_test';
import { maskKey } from '../../lib/key_mask';
import { keyIsUsable, keyOptionLabel } from '../../lib/key_status';
import { useAccount, useServices, useSession } from '../../page/context';
import { useToolActionsOf } from './use_tool_actions';
import { markToolsPainted } from '../../start_mark';
import { LoadingCard } from '../../ui/Loading';
import { PromoBanner } from '../../ui/PromoBanner';
import { ToolCard } from './ToolCard';
import { ScreenHeader } from '../../ui/ScreenHeader';

function keyCountLine(accountMode: boolean, loaded: boolean, relayFailed: boolean, count: number): string {
  if (!accountMode) return '免登录 Key 模式';
  if (!loaded) return '正在读取令牌…';
  if (relayFailed && count === 0) return '暂时无法读取令牌';
  return `共 ${count} 把令牌 · 跟随账户余额`;
}

const gatewayRecheckMs = 10_000;

// The tab "apps": balance, the key in use, and one card per supported tool.
export function ToolsScreen({ shown }: { shown: boolean }) {
  const session = useSession();
  const account = useAccount();
  const services = useServices();
  const toolActions = useToolActionsOf();
  const actions = toolActions;
  const accountMode = session.mode === 'account';
  const selectedKey = session.session.selected_key;
  const keyListed = account.keys.some((key) => key.key === selectedKey);
  const hasCards = account.tools.length > 0;

  // The start-up benchmark times the window until the first tool cards show.
  useEffect(() => {
    if (hasCards) markToolsPainted();
  }, [hasCards]);

  // The gateway line follows the background gateway while this screen
  // shows: read now, then every 10 s.
  const { refreshGateway } = actions;
  useEffect(() => {
    if (!shown) return;
    void refreshGateway();
    const timer = window.setInterval(() => void refreshGateway(), gatewayRecheckMs);
    return () => window.clearInterval(timer);
  }, [refreshGateway, shown]);

  // The fix button of a failed test does what its text says.
  const fix = (id: string, name: string, step: FixStep, model?: string) => {
    if (step.kind === 'reconfigure' || step.kind === 'choose_model') void actions.configureOne(id, model);
    else if (step.kind === 'restart') void actions.restart(id, name);
    else if (step.kind === 'key_signin') void session.goToKeySignIn();
    else services.setTab(step.tab);
  };

  // Hidden, the screen keeps its state and shows nothing.
  if (!shown) return null;

  return (
    <section className="screen tools-screen">
      <ScreenHeader
        kicker="QorvaneAPI小助理"
        title="让你的应用即刻就绪"
        description="自动扫描本机已安装的 AI 软件，点击对应卡片的「一键配置」或右上角「全部配置」即可直接使用。"
      >
        <button type="button" className="btn btn-outline" onClick={() => void account.fullRefresh()}>
          ↻ 刷新状态
        </button>
      </ScreenHeader>

      <PromoBanner />

      <div className="summary-row">
        <div className="balance-card">
          <div className="balance-card-label">{accountMode ? '账户余额' : '当前 Key 剩余额度'}</div>
          <div className="balance-card-amount">{account.balanceText}</div>
          <div className="balance-card-line">Qorvane API · 按量透明计费</div>
          <div className="balance-card-line">
            {keyCountLine(accountMode, account.loaded, account.relayError !== '', account.keys.length)}
          </div>
          <button type="button" className="link-button balance-card-link" onClick={() => services.setTab('redeem')}>
            充值与兑换 →
          </button>
        </div>

        <div className="card key-card">
          <div className="key-card-head">
            <h3>当前令牌</h3>
            {accountMode && (
              <button type="button" className="btn btn-outline btn-small" onClick={() => void account.fullRefresh()}>
                同步令牌
              </button>
            )}
          </div>
          {accountMode && account.keys.length > 0 ? (
            <select
              className="key-select"
              value={keyListed ? selectedKey : ''}
              onChange={(event) => void session.selectKey(event.target.value)}
            >
              {!keyListed && <option value="" disabled hidden />}
              {account.keys.map((key) => (
                // A disabled, expired or used-up key cannot become the key in use.
                <option key={key.id} value={key.key} disabled={!keyIsUsable(key.status) && key.key !== selectedKey}>
                  {keyOptionLabel(key)}
                </option>
              ))}
            </select>
          ) : accountMode && !account.loaded ? (
            <div className="info-strip loading-text">正在读取令牌…</div>
          ) : accountMode && account.relayError ? (
            <div className="info-strip">暂时无法读取令牌列表，连上服务后点击上方「重试」即可。</div>
          ) : (
            <div className="info-strip">
              当前使用单 Key 模式，如需查看完整流水或切换多个分组令牌，请使用账号密码登录。
            </div>
          )}
          <div className="key-row">
            <code className="key-value">{maskKey(selectedKey)}</code>
            <button type="button" className="btn btn-outline btn-small" onClick={() => services.copy(selectedKey, '密钥')}>
              复制
            </button>
          </div>
          <div className="key-row">
            <code className="key-value">接口地址 {session.apiAddress}</code>
            <button
              type="button"
              className="btn btn-outline btn-small"
              onClick={() => services.copy(session.apiAddress, '接口地址')}
            >
              复制
            </button>
          </div>
        </div>
      </div>

      <div className="section-bar">
        <div>
          <h3>应用配置</h3>
          <p className="muted">
            点某个应用的「一键配置」只写它一个；点右上角「全部配置 →」一键配置全部已安装软件。改动前都会自动备份原文件（.bak）。
          </p>
        </div>
        <div className="section-actions">
          <label className="checkbox">
            <input
              type="checkbox"
              checked={actions.restartAfterConfigure}
              onChange={(event) => actions.setRestartAfterConfigure(event.target.checked)}
            />
            配置后自动重启应用
          </label>
          <button type="button" className="btn btn-outline" onClick={() => void account.rescan().catch(() => {})}>
            ↻ 重新查找
          </button>
          <button
            type="button"
            className="btn btn-accent"
            disabled={actions.configureAllBusy}
            onClick={() => void actions.configureAll()}
          >
            {actions.configureAllBusy ? '正在批量写入...' : '全部配置 →'}
          </button>
          <button
            type="button"
            className="btn btn-outline test-all-button"
            disabled={actions.testAllProgress !== null}
            onClick={() => void actions.testAll()}
          >
            {testAllLabel(actions.testAllProgress)}
          </button>
        </div>
      </div>
      {actions.costNoteState !== 'hidden' && (
        <p className={`muted cost-note ${actions.costNoteState === 'seen' ? 'cost-note-seen' : ''}`} aria-hidden={actions.costNoteState === 'seen'}>
          {costNote}
        </p>
      )}

      <div className="notice-strip">
        本程序纯净无害，只修改本机 AI 客户端的配置文件。如果 360 安全卫士、火绒等安全软件或系统安全中心弹出提示，请选择「允许」或「信任」此操作，否则可能写入失败。
      </div>

      {!account.loaded && account.tools.length === 0 && <LoadingCard text="正在查找本机已安装的 AI 应用…" />}
      <div className="tool-grid">
        {account.tools.map((tool) => (
          <ToolCard
            key={tool.id}
            tool={tool}
            configuring={actions.configuringId === tool.id}
            restarting={actions.restartingId === tool.id}
            onConfigure={() => void actions.configureOne(tool.id)}
            onRestart={() => void actions.restart(tool.id, tool.name)}
            onChooseFile={() => void actions.chooseConfigFile(tool.id)}
            state={cardState(actions.factsOf(tool, accountMode))}
            testing={actions.testingIds.includes(tool.id)}
            onTest={() => void actions.testOne(tool.id)}
            onFix={(step, model) => fix(tool.id, tool.name, step, model)}
          />
        ))}
      </div>

      <div className="diagnostic-row">
        <button type="button" className="btn btn-outline" onClick={() => void services.diagnosticCopy()}>
          📋 配置没生效？复制诊断信息
        </button>
        <p className="muted">
          写入时只改动供应商地址与密钥相关字段，你的其他设置原样保留；若原文件已损坏，会先备份为 .broken-时间戳 再重建。
        </p>
      </div>

      <div className="card request-card">
        <p>没找到你在用的 AI 客户端？告诉客服，我们会尽快加上对它的支持。</p>
        <button type="button" className="btn btn-outline" onClick={() => services.setTab('support')}>
          向客服反馈增加 →
        </button>
      </div>
    </section>
  );
}
