import { useEffect, useState } from 'react';
import { parseThreshold } from '../../lib/low_balance';
import { useProgram, useServices, useSession } from '../../page/context';

// The low-balance alert's setting: an amount in the relay's money, empty or
// 0 for off. The program keeps it in its data folder.
export function LowBalanceCard() {
  const session = useSession();
  const program = useProgram();
  const services = useServices();
  const { threshold, saving, save } = program.lowBalance;
  const [text, setText] = useState(threshold > 0 ? String(threshold) : '');
  useEffect(() => setText(threshold > 0 ? String(threshold) : ''), [threshold]);
  const amount = parseThreshold(text);

  return (
    <form
      className="card low-balance-card"
      onSubmit={(event) => {
        event.preventDefault();
        if (amount === null) {
          services.toast('请输入不小于 0 的金额');
          return;
        }
        void save(amount);
      }}
    >
      <span className="filter-label">低余额提醒</span>
      <label className="low-balance-field">
        <span>{session.mode === 'key' ? 'Key 可用额度' : '余额'}低于 $</span>
        <input
          name="lowBalanceThreshold"
          inputMode="decimal"
          placeholder="不提醒"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <span>时在每个页面顶部提醒</span>
      </label>
      <button type="submit" className="btn btn-outline btn-small" disabled={saving}>
        {saving ? '设置中...' : '设置提醒'}
      </button>
      <span className="muted low-balance-state">{threshold > 0 ? '已开启' : '未开启'}</span>
    </form>
  );
}
