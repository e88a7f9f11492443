import { useState } from 'react';
import { call, errorText } from '../../bridge';
import { restoreConfirmText, restoredMessage, showsRestore } from '../../lib/restore';
import { useAccount, useServices } from '../../page/context';
import { useToolActionsOf } from './use_tool_actions';
import type { AppConfigStatus } from '../../types';

// "还原" on a tool card: after a confirmation that names the files, puts the
// tool's configuration back the way the user had it before the program's
// first write, then rescans so the card shows the tool's state.
export function RestoreButton({ tool }: { tool: AppConfigStatus }) {
  const account = useAccount();
  const services = useServices();
  const toolActions = useToolActionsOf();
  const [busy, setBusy] = useState(false);
  if (!showsRestore(tool)) return null;

  const restore = async () => {
    if (!(await services.confirm(restoreConfirmText(tool), { destructive: true }))) return;
    setBusy(true);
    try {
      const fresh = await call<AppConfigStatus>('RestoreApp', tool.id, toolActions.restartAfterConfigure);
      toolActions.noteWritten(fresh);
      services.toast(restoredMessage(fresh));
      await account.rescan();
    } catch (error) {
      services.toast('还原失败：' + errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <button type="button" className="btn btn-outline btn-small" disabled={busy} onClick={() => void restore()}>
      {busy ? '还原中' : '还原'}
    </button>
  );
}
