import { keyStatusIsActive, keyStatusText } from '../../lib/key_status';
import { maskKey } from '../../lib/key_mask';
import { useAccount, useServices, useSession } from '../../page/context';
import { Dialog, DialogHead } from '../../ui/Dialog';
import { LoadingRow } from '../../ui/Loading';
import { useKeys, type KeysState } from './use_keys';
import { GroupSelect } from '../../ui/GroupSelect';
import { ScreenHeader } from '../../ui/ScreenHeader';

// The tab "keys": the account's API keys, with copy, choose, delete and new.
export function KeysScreen({ shown }: { shown: boolean }) {
  const session = useSession();
  const account = useAccount();
  const services = useServices();
  const keys = useKeys();
  const selected = session.session.selected_key;

  // Hidden, the screen keeps its state and shows nothing.
  if (!shown) return null;

  return (
    <section className="screen keys-screen">
      <ScreenHeader
        kicker="密钥管理"
        title="你名下的令牌"
        description={
          <>
            接口地址统一为 <code className="inline-code">{session.apiAddress}</code>
            （Claude Code 等 Anthropic 协议客户端请填不带 /v1 的地址）。
          </>
        }
      >
        <div className="header-actions">
          <button type="button" className="btn btn-outline" onClick={() => void account.fullRefresh()}>
            ↻ 同步令牌
          </button>
          <button type="button" className="btn btn-accent" onClick={keys.openDialog}>
            + 新建密钥
          </button>
        </div>
      </ScreenHeader>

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
            {!account.loaded ? (
              <LoadingRow columns={4} text="正在读取令牌…" />
            ) : account.keys.length === 0 ? (
              <tr>
                <td colSpan={4} className="empty-row">
                  暂无令牌，点击右上角「+ 新建密钥」创建
                </td>
              </tr>
            ) : (
              account.keys.map((key) => {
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
                      <button type="button" className="btn btn-outline btn-small" onClick={() => services.copy(key.key, '密钥')}>
                        复制
                      </button>
                      <button
                        type="button"
                        className="btn btn-accent btn-small"
                        disabled={current}
                        onClick={() => void session.selectKey(key.key)}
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
  const account = useAccount();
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
        <DialogHead title="新建 API 密钥" onClose={close} />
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
        {account.groups.length > 0 && (
          <label className="field">
            <span>绑定分组</span>
            <GroupSelect
              name="keyGroup"
              groups={account.groups}
              value={keys.form.groupId}
              onChange={(groupId) => keys.setForm({ ...keys.form, groupId })}
            />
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
        <DialogHead title="重命名密钥" onClose={close} />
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
