import { useState } from 'react';
import { useAccount } from '../../page/context';
import { Dialog } from '../../ui/Dialog';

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
      <div className="dialog-head">
        <h3>{next.title}</h3>
        <button type="button" className="dialog-close" aria-label="关闭" onClick={close}>
          ×
        </button>
      </div>
      <div className="announcement-content">{next.content}</div>
      <div className="announcement-actions">
        <button type="button" className="btn btn-accent" onClick={close} data-autofocus>
          我知道了
        </button>
      </div>
    </Dialog>
  );
}
