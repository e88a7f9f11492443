import { useState } from 'react';
import { shortErrorText } from '../../lib/error_text';
import { usePage } from '../../page_context';

// One line under the top bar while the relay cannot be reached, with a
// retry; the full error text opens under "详情".
export function RelayStrip() {
  const page = usePage();
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [retrying, setRetrying] = useState(false);
  if (!page.relayError) return null;
  const short = shortErrorText(page.relayError);
  const hasMore = short !== page.relayError;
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
              await page.fullRefresh();
            } finally {
              setRetrying(false);
            }
          }}
        >
          {retrying ? '重试中...' : '重试'}
        </button>
      </div>
      {detailsOpen && <pre className="relay-strip-details">{page.relayError}</pre>}
    </div>
  );
}
