import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import { maskKey } from '../../lib/key_mask';
import type { PageModel } from '../../page_context';
import type { APIKeyItem } from '../../types';

export interface NewKeyForm {
  name: string;
  groupId: number;
}

// The keys screen's flows: the new-key dialog and key deletion.
export function useKeys(page: PageModel) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState<NewKeyForm>({ name: '', groupId: 0 });
  const [deletingId, setDeletingId] = useState<number | null>(null);
  const { groups, fullRefresh, toast } = page;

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
        await page.reloadSession();
      }
      toast('密钥创建成功');
    } catch (error) {
      toast('创建失败：' + errorText(error));
    } finally {
      setBusy(false);
    }
  }, [form, fullRefresh, page, toast]);

  const remove = useCallback(
    async (key: APIKeyItem) => {
      const label = key.name || maskKey(key.key);
      if (!window.confirm(`确定要删除密钥「${label}」吗？删除后将立即失效。`)) return;
      setDeletingId(key.id);
      try {
        await call('DeleteAPIKey', key.id);
        if (key.key === page.session.selected_key) await call('SelectAPIKey', '');
        await fullRefresh();
        toast('密钥已删除');
      } catch (error) {
        toast('删除失败：' + errorText(error));
      } finally {
        setDeletingId(null);
      }
    },
    [fullRefresh, page.session.selected_key, toast],
  );

  return { dialogOpen, setDialogOpen, busy, form, setForm, deletingId, openDialog, create, remove };
}

export type KeysState = ReturnType<typeof useKeys>;
