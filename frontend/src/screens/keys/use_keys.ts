import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import { maskKey } from '../../lib/key_mask';
import { successorKey } from '../../lib/key_status';
import { useAccount, useServices, useSession } from '../../page/context';
import type { APIKeyItem } from '../../types';

export interface NewKeyForm {
  name: string;
  groupId: number;
}

// The keys screen's flows: the new-key dialog and key deletion.
export function useKeys() {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState<NewKeyForm>({ name: '', groupId: 0 });
  const [deletingId, setDeletingId] = useState<number | null>(null);
  // The key being renamed, with the name typed so far.
  const [renaming, setRenaming] = useState<{ key: APIKeyItem; name: string } | null>(null);
  const [updatingId, setUpdatingId] = useState<number | null>(null);
  // An older relay cannot change keys: the buttons go once it says so.
  const [updateMissing, setUpdateMissing] = useState(false);
  const { groups, keys, fullRefresh } = useAccount();
  const { session, reloadSession } = useSession();
  const { toast, confirm } = useServices();

  const openDialog = useCallback(() => {
    setForm({ name: '', groupId: groups[0]?.id ?? 0 });
    setDialogOpen(true);
  }, [groups]);

  const create = useCallback(async () => {
    const name = form.name.trim();
    if (!name) {
      toast('请输入密钥名称');
      return;
    }
    setBusy(true);
    let created: APIKeyItem;
    try {
      created = await call<APIKeyItem>('CreateAPIKey', name, Number(form.groupId) || 0);
    } catch (error) {
      toast('创建失败：' + errorText(error));
      setBusy(false);
      return;
    }
    setDialogOpen(false);
    try {
      await fullRefresh();
      if (created?.key) {
        await call('SelectAPIKey', created.key);
        await reloadSession();
      }
      toast('密钥创建成功');
    } catch (error) {
      toast('创建失败：' + errorText(error));
    } finally {
      setBusy(false);
    }
  }, [form, fullRefresh, reloadSession, toast]);

  const remove = useCallback(
    async (key: APIKeyItem) => {
      const label = key.name || maskKey(key.key);
      if (!(await confirm(`确定要删除密钥「${label}」吗？删除后将立即失效。`, { destructive: true }))) return;
      setDeletingId(key.id);
      try {
        await call('DeleteAPIKey', key.id);
        let message = '密钥已删除';
        if (key.key === session.selected_key) {
          // The key in use is gone: hand over to another usable key, never
          // silently to a disabled one, and say which.
          const next = successorKey(keys, key.id);
          await call('SelectAPIKey', next?.key ?? '');
          message = next
            ? `密钥已删除，当前令牌已切换为「${next.name || maskKey(next.key)}」`
            : '密钥已删除，当前没有可用的令牌，请新建或启用一个';
        }
        await fullRefresh();
        toast(message);
      } catch (error) {
        toast('删除失败：' + errorText(error));
      } finally {
        setDeletingId(null);
      }
    },
    [fullRefresh, keys, session.selected_key, confirm, toast],
  );

  const update = useCallback(
    async (key: APIKeyItem, fields: { name?: string; status?: string }, done: string) => {
      setUpdatingId(key.id);
      try {
        await call<APIKeyItem>('UpdateAPIKey', key.id, fields);
        await fullRefresh();
        toast(done);
        return true;
      } catch (error) {
        const text = errorText(error);
        if (/\b404\b/.test(text)) {
          setUpdateMissing(true);
          toast('该中转站不支持在小助理中修改密钥');
        } else {
          toast('修改失败：' + text);
        }
        return false;
      } finally {
        setUpdatingId(null);
      }
    },
    [fullRefresh, toast],
  );

  const rename = useCallback(async () => {
    if (!renaming) return;
    const name = renaming.name.trim();
    if (!name) {
      toast('请输入密钥名称');
      return;
    }
    if (await update(renaming.key, { name }, `已重命名为「${name}」`)) setRenaming(null);
  }, [renaming, toast, update]);

  // Switching off the key in use stops every tool configured with it, so
  // the page asks first.
  const toggle = useCallback(
    async (key: APIKeyItem) => {
      const label = key.name || maskKey(key.key);
      const switchingOff = (key.status ?? '').toLowerCase() === 'active';
      if (switchingOff && key.key === session.selected_key) {
        const question = `「${label}」是当前使用的令牌，停用后已配置的软件将无法调用，确定要停用吗？`;
        if (!(await confirm(question))) return;
      }
      await update(key, { status: switchingOff ? 'inactive' : 'active' }, switchingOff ? `已停用「${label}」` : `已启用「${label}」`);
    },
    [session.selected_key, confirm, update],
  );

  return {
    dialogOpen,
    setDialogOpen,
    busy,
    form,
    setForm,
    deletingId,
    openDialog,
    create,
    remove,
    renaming,
    setRenaming,
    rename,
    toggle,
    updatingId,
    updateMissing,
  };
}

export type KeysState = ReturnType<typeof useKeys>;
