import { keyStatusIsActive, keyStatusText } from '../../lib/key_status';
import { maskKey } from '../../lib/key_mask';
import { usePage } from '../../page_context';
import { Dialog } from '../frame/Dialog';
import { LoadingRow } from '../frame/Loading';
import { useKeys, type KeysState } from './use_keys';

// The tab "keys": the account's API keys, with copy, choose, delete and new.
export function KeysScreen() {
  const page = usePage();
  const keys = useKeys(page);
  const selected = page.session.selected_key;

  return (
    <section className="screen keys-screen">
      <header className="screen-header">
        <div>
          <div className="screen-kicker">密钥管理</div>
          <h2 className="screen-title">你名下的令牌</h2>
          <p className="screen-description">
            接口地址统一为 <code className="inline-code">{page.apiAddress}</code>
            （Claude Code 等 Anthropic 协议客户端请填不带 /v1 的地址）。
          </p>
        </div>
        <div className="header-actions">
          <button type="button" className="btn btn-outline" onClick={() => void page.fullRefresh()}>
            ↻ 同步令牌
          </button>
          <button type="button" className="btn btn-accent" onClick={keys.openDialog}>
            + 新建密钥
          </button>
        </div>
      </header>

      <div className="card table-card">
        <table className="data-table keys-table">
          <thead>
            <tr>
              <th>名称 / 分组</th>
              <th>密钥（API Key）</th>
              <th>状态</th>
              <th className="cell-actions">操作</th>
            </tr>
          </thead>
          <tbody>
            {!page.loaded ? (
              <LoadingRow columns={4} text="正在读取令牌…" />
            ) : page.keys.length === 0 ? (
              <tr>
                <td colSpan={4} className="empty-row">
                  暂无令牌，点击右上角「+ 新建密钥」创建
                </td>
              </tr>
            ) : (
              page.keys.map((key) => {
                const current = key.key === selected;
                return (
                  <tr key={key.id} data-key-id={key.id}>
                    <td>
                      <div className="key-name">{key.name || '默认令牌'}</div>
                      {key.group && <div className="key-group">{key.group.name}</div>}
                    </td>
                    <td>
                      <code>{maskKey(key.key)}</code>
                    </td>
                    <td>
                      <span className={`status-pill ${keyStatusIsActive(key.status) ? 'pill-ready' : 'pill-danger'}`}>
                        {keyStatusText(key.status)}
                      </span>
                    </td>
                    <td className="cell-actions">
                      <button type="button" className="btn btn-outline btn-small" onClick={() => page.copy(key.key, '密钥')}>
                        复制
                      </button>
                      <button
                        type="button"
                        className="btn btn-accent btn-small"
                        disabled={current}
                        onClick={() => void page.selectKey(key.key)}
                      >
                        {current ? '当前使用' : '设为当前'}
                      </button>
                      {!keys.updateMissing && (
                        <button
                          type="button"
                          className="btn btn-outline btn-small"
                          disabled={keys.updatingId === key.id}
                          onClick={() => keys.setRenaming({ key, name: key.name })}
                        >
                          重命名
                        </button>
                      )}
                      {!keys.updateMissing && ['active', 'inactive'].includes((key.status ?? '').toLowerCase()) && (
                        <button
                          type="button"
                          className="btn btn-outline btn-small"
                          disabled={keys.updatingId === key.id}
                          onClick={() => void keys.toggle(key)}
                        >
                          {(key.status ?? '').toLowerCase() === 'active' ? '停用' : '启用'}
                        </button>
                      )}
                      <button
                        type="button"
                        className="btn btn-danger-outline btn-small"
                        disabled={keys.deletingId === key.id}
                        onClick={() => void keys.remove(key)}
                      >
                        {keys.deletingId === key.id ? '删除中...' : '删除'}
                      </button>
                    </td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>

      {keys.dialogOpen && <NewKeyDialog keys={keys} />}
      {keys.renaming && <RenameKeyDialog keys={keys} />}
    </section>
  );
}

function NewKeyDialog({ keys }: { keys: KeysState }) {
  const page = usePage();
  const close = () => keys.setDialogOpen(false);
  return (
    <Dialog onClose={close} label="新建 API 密钥">
      <form
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          void keys.create();
        }}
      >
        <div className="dialog-head">
          <h3>新建 API 密钥</h3>
          <button type="button" className="dialog-close" aria-label="关闭" onClick={close}>
            ×
          </button>
        </div>
        <label className="field">
          <span>密钥名称</span>
          <input
            name="keyName"
            required
            placeholder="例如：Claude Code 专用"
            value={keys.form.name}
            onChange={(event) => keys.setForm({ ...keys.form, name: event.target.value })}
            autoFocus
          />
        </label>
        {page.groups.length > 0 && (
          <label className="field">
            <span>绑定分组</span>
            <select
              name="keyGroup"
              value={keys.form.groupId}
              onChange={(event) => keys.setForm({ ...keys.form, groupId: Number(event.target.value) })}
            >
              {page.groups.map((group) => (
                <option key={group.id} value={group.id}>
                  {group.name}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn btn-outline" onClick={close}>
            取消
          </button>
          <button type="submit" className="btn btn-accent" disabled={keys.busy}>
            {keys.busy ? '创建中...' : '确认创建'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function RenameKeyDialog({ keys }: { keys: KeysState }) {
  const renaming = keys.renaming;
  if (!renaming) return null;
  const close = () => keys.setRenaming(null);
  return (
    <Dialog onClose={close} label="重命名密钥">
      <form
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          void keys.rename();
        }}
      >
        <div className="dialog-head">
          <h3>重命名密钥</h3>
          <button type="button" className="dialog-close" aria-label="关闭" onClick={close}>
            ×
          </button>
        </div>
        <label className="field">
          <span>新名称</span>
          <input
            name="keyNewName"
            required
            value={renaming.name}
            onChange={(event) => keys.setRenaming({ ...renaming, name: event.target.value })}
            autoFocus
          />
        </label>
        <div className="dialog-buttons">
          <button type="button" className="btn btn-outline" onClick={close}>
            取消
          </button>
          <button type="submit" className="btn btn-accent" disabled={keys.updatingId === renaming.key.id}>
            {keys.updatingId === renaming.key.id ? '保存中...' : '保存'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
