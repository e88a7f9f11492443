import { useState } from 'react';
import { shortErrorText } from '../lib/error_text';
import { useAccount } from '../page/context';

// One line under the top bar while the relay cannot be reached, with a
// retry; the full error text opens under "详情".
export function RelayStrip() {
  const account = useAccount();
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [retrying, setRetrying] = useState(false);
  if (!account.relayError) return null;
  const short = shortErrorText(account.relayError);
  const hasMore = short !== account.relayError;
  return (
    <div className="relay-strip" role="alert">
      <div className="relay-strip-line">
        <span className="relay-strip-text">无法连接服务：{short}</span>
        {hasMore && (
          <button type="button" className="link-button relay-strip-more" onClick={() => setDetailsOpen((o) => !o)}>
            {detailsOpen ? '收起' : '详情'}
          </button>
        )}
        <button
          type="button"
          className="btn btn-outline btn-small"
          disabled={retrying}
          onClick={async () => {
            setRetrying(true);
            try {
              await account.fullRefresh();
            } finally {
              setRetrying(false);
            }
          }}
        >
          {retrying ? '重试中...' : '重试'}
        </button>
      </div>
      {detailsOpen && <pre className="relay-strip-details">{account.relayError}</pre>}
    </div>
  );
}
