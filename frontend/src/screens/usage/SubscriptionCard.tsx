import { formatMoney } from '../../lib/money';
import { dateTime } from '../../lib/time_format';
import type { SubscriptionItem, SubscriptionWindow } from '../../types';

const windows: [keyof Pick<SubscriptionItem, 'daily' | 'weekly' | 'monthly'>, string][] = [
  ['daily', '今日'],
  ['weekly', '本周'],
  ['monthly', '本月'],
];

function WindowLine({ label, window }: { label: string; window: SubscriptionWindow }) {
  const limit = Number(window.limit_usd) || 0;
  const used = Number(window.used_usd) || 0;
  const percent = limit > 0 ? Math.min(100, Math.round((used / limit) * 100)) : 0;
  return (
    <div className="plan-window">
      <div className="plan-window-line">
        <span>{label}</span>
        <span>
          剩余 <span className="strong">{formatMoney(window.remaining_usd)}</span> / {formatMoney(limit)}
        </span>
      </div>
      <div className="plan-bar" aria-hidden="true">
        <div className="plan-bar-used" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

// The account's active plans with their limits, on the usage screen: a
// subscription user's wallet is often $0, and this is what they have.
export function SubscriptionCard({ plans }: { plans: SubscriptionItem[] }) {
  return (
    <div className="card subscription-card">
      <div className="strong">订阅套餐</div>
      <div className="plan-list">
        {plans.map((plan) => (
          <div key={plan.id} className="plan" data-plan-id={plan.id}>
            <div className="plan-head">
              <span className="strong">{plan.group_name || `分组 #${plan.group_id}`}</span>
              {plan.expires_at && <span className="muted small">到期 {dateTime(plan.expires_at)}</span>}
            </div>
            {windows.map(([name, label]) => {
              const window = plan[name];
              return window ? <WindowLine key={name} label={label} window={window} /> : null;
            })}
            {!plan.daily && !plan.weekly && !plan.monthly && <div className="muted small">不限额度</div>}
          </div>
        ))}
      </div>
    </div>
  );
}
