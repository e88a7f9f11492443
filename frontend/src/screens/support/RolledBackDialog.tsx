import { useEffect } from 'react';
import { rolledBackLines } from '../../lib/update_rules';
import type { UpdateOutcome } from '../../types';
import { Dialog, DialogHead } from '../../ui/Dialog';

// On the start after a self-update was rolled back: the page's own dialog,
// above everything, whether or not the user is signed in. Once it shows, the
// program's record of the failure goes (`onShown`), so it is said once.
export function RolledBackDialog({
  outcome,
  currentVersion,
  onShown,
  onClose,
}: {
  outcome: UpdateOutcome;
  currentVersion: string;
  onShown: () => void;
  onClose: () => void;
}) {
  useEffect(() => {
    onShown();
    // Shown once per outcome.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [outcome]);

  const [reason, ...rest] = rolledBackLines(outcome, currentVersion);
  return (
    <Dialog onClose={onClose} className="rolled-back-dialog" layer="top" label="更新没有完成">
      <DialogHead title="更新没有完成" />
      <div className="error-banner rolled-back-reason">{reason}</div>
      {rest.map((line) => (
        <p className="rolled-back-line" key={line}>
          {line}
        </p>
      ))}
      <div className="dialog-buttons">
        <button type="button" className="btn btn-accent" data-autofocus onClick={onClose}>
          稍后再试
        </button>
      </div>
    </Dialog>
  );
}
