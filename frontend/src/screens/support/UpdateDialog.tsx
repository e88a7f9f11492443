import { shortErrorText } from '../../lib/error_text';
import { updateDialogView } from '../../lib/update_rules';
import { useProgram } from '../../page/context';
import { Dialog } from '../../ui/Dialog';

// The update dialog: normal or forced; a forced one has no way out but the
// upgrade or the download.
export function UpdateDialog() {
  const program = useProgram();
  const updates = program.updates;
  if (!updates.result) return null;
  const view = updateDialogView(updates.result, updates.upgrading);

  return (
    <Dialog onClose={updates.closeDialog} closable={view.closable} className="update-dialog" layer="top">
      <div className="update-head">
        <span className={`update-pill ${view.forced ? 'update-pill-forced' : ''}`}>{view.pill}</span>
        <code className="update-versions">{view.versions}</code>
      </div>
      <h3>{view.title}</h3>
      {view.forced && (
        <p className="update-forced-line">为保证配置兼容性与账户安全，旧版本已停止使用，升级完成后将自动重启客户端。</p>
      )}
      <div className="changelog">{view.changelog}</div>
      {updates.upgrading && (
        <div className="update-progress">
          <div className="update-progress-line">
            <span className="update-progress-message">{updates.progress.message}</span>
            <span className="update-progress-percent">{updates.progress.percent}%</span>
          </div>
          <div className="progress-bar">
            <div className="progress-fill" style={{ width: `${updates.progress.percent}%` }} />
          </div>
        </div>
      )}
      {updates.upgradeError && (
        <div className="error-banner update-error" title={updates.upgradeError}>
          {shortErrorText(updates.upgradeError)}
        </div>
      )}
      <div className="dialog-buttons">
        {view.showLater && (
          <button type="button" className="btn btn-outline" onClick={updates.closeDialog}>
            稍后再说
          </button>
        )}
        {view.showBrowserDownload && (
          <button type="button" className="btn btn-outline" disabled={view.browserDownloadDisabled} onClick={updates.openDownload}>
            浏览器下载 ↗
          </button>
        )}
        <button
          type="button"
          className="btn btn-accent"
          disabled={view.primary.disabled}
          onClick={() => (view.primary.kind === 'upgrade' ? void updates.startUpgrade() : updates.openDownload())}
        >
          {view.primary.label}
        </button>
      </div>
    </Dialog>
  );
}
