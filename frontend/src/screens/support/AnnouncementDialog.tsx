import { useState } from 'react';
import { useAccount } from '../../page/context';
import { Dialog, DialogHead } from '../../ui/Dialog';

// The first unread "popup" announcement, once per page: closing it marks it
// read at the relay, so it does not come back in the next run either.
export function AnnouncementDialog() {
  const account = useAccount();
  const [dismissed, setDismissed] = useState<number[]>([]);
  const next = (account.announcements ?? []).find(
    (item) => item.notify_mode === 'popup' && !item.read_at && !dismissed.includes(item.id),
  );
  if (!next) return null;
  const close = () => {
    setDismissed((ids) => [...ids, next.id]);
    void account.markAnnouncementRead(next.id);
  };
  return (
    <Dialog onClose={close} className="announcement-dialog" label={next.title}>
      <DialogHead title={next.title} onClose={close} />
      <div className="announcement-content">{next.content}</div>
      <div className="announcement-actions">
        <button type="button" className="btn btn-accent" onClick={close} data-autofocus>
          我知道了
        </button>
      </div>
    </Dialog>
  );
}
