import { formatMoney } from '../../lib/money';
import { maskKey } from '../../lib/key_mask';
import { keyStatusIsActive, keyStatusText } from '../../lib/key_status';
import { plazaEntries } from '../../lib/plaza';
import { dateTime, clockTime } from '../../lib/time_format';
import type { UsageRange } from '../../lib/usage_query';
import {
  cacheTokensOf,
  chargedOf,
  firstTokenText,
  formatDuration,
  groupedNumber,
  modelOptions,
  rangeStatsFor,
  usageTotals,
} from '../../lib/usage_stats';
import { useAccount, useSession } from '../../page/context';
import { LoadingRow } from '../../ui/Loading';
import { KeyModeNotice } from '../../ui/KeyModeNotice';
import { LowBalanceCard } from './LowBalanceCard';
import { SubscriptionCard } from './SubscriptionCard';
import { UsageChart } from './UsageChart';
import { useUsage } from './use_usage';
import { useUsageChart } from './use_usage_chart';
import { GroupSelect } from '../../ui/GroupSelect';
import { ScreenHeader } from '../../ui/ScreenHeader';

const ranges: [UsageRange, string][] = [
  ['today', '今天'],
  ['24h', '24小时'],
  ['7d', '7天'],
  ['14d', '14天'],
  ['30d', '30天'],
  ['custom', '自定义'],
];

// The tab "usage": balance and spending figures, filters, and the request log.
export function UsageScreen({ shown }: { shown: boolean }) {
  const session = useSession();
  const account = useAccount();
  const usage = useUsage();
  const accountMode = session.mode === 'account';
  const filter = account.usageFilter;
  const totals = usageTotals(account.usageItems, account.usageTotal, session.mode, account.keys);
  const now = new Date();
  // Until a refresh has succeeded there is no time to show; before the first
  // one has ended, the clock of now.
  const updatedAt = account.lastRefreshed || (account.loaded ? '—' : clockTime(now));
  const chart = useUsageChart(account.usageAnswer, accountMode && shown);
  const models = modelOptions(
    plazaEntries(account.plaza.groups ?? []).map((entry) => entry.model.name),
    account.usageItems,
  );
  const waiting = !account.loaded;
  const figure = (text: string) => (waiting ? '…' : text);

  // The relay's own totals for the whole range, where it offers them; else
  // the sum of the lines on screen.
  const range = rangeStatsFor(account.usageStats, filter);
  const stats: { title: string; value: string; line: string; tone?: 'green' }[] = [
    { title: '可用余额', value: account.balanceText, line: '更新于 ' + updatedAt },
    range
      ? { title: '近期消费', value: figure(formatMoney(range.total_cost)), line: `所选范围 ${range.total_requests} 次请求` }
      : { title: '近期消费', value: figure(formatMoney(totals.cost)), line: `当前列表 ${totals.count} 次请求` },
    range
      ? { title: '近期实际消费', value: figure(formatMoney(range.total_actual_cost)), line: '所选范围实际扣费' }
      : { title: '近期实际消费', value: figure(formatMoney(totals.actualCost)), line: '当前筛选结果实际扣费' },
    { title: '缓存率', value: figure(totals.cacheRate), line: `缓存读 ${groupedNumber(totals.cacheRead)} / 总输入 ${groupedNumber(totals.totalInput)}` },
    range
      ? {
          title: 'Token 用量',
          value: figure(groupedNumber(range.total_tokens)),
          line: `输入 ${groupedNumber(range.total_input_tokens ?? 0)} / 输出 ${groupedNumber(range.total_output_tokens ?? 0)} / 缓存 ${groupedNumber(range.total_cache_tokens ?? 0)}`,
        }
      : {
          title: 'Token 用量',
          value: figure(groupedNumber(totals.totalTokens)),
          line: `输入 ${groupedNumber(totals.input)} / 输出 ${groupedNumber(totals.output)} / 缓存 ${groupedNumber(totals.cacheTokens)}`,
        },
    { title: '调用条数', value: figure(String(totals.total)), line: '当前筛选条件命中' },
    { title: '名下令牌', value: figure(String(totals.keyCount)), line: `已启用 ${totals.activeKeyCount} 个` },
    { title: '账户余额', value: account.balanceText, line: '更新于 ' + updatedAt, tone: 'green' },
  ];

  // Hidden, the screen keeps its state and shows nothing.
  if (!shown) return null;

  return (
    <section className="screen usage-screen">
      <ScreenHeader
        kicker="用量查询"
        title="看余额、看花了多少、看每一条请求"
        descriptionClass="live-line"
        description={
          <>
            <span className="live-dot" />
            已更新 {updatedAt} · 每 20 秒自动刷新
          </>
        }
      >
        <button
          type="button"
          className="btn btn-outline"
          disabled={account.usageBusy}
          onClick={() => void account.usageRefresh()}
        >
          {account.usageBusy ? '↻ 刷新中...' : '↻ 刷新记录'}
        </button>
      </ScreenHeader>

      {!accountMode && (
        <KeyModeNotice
          title="当前为免登 Key 模式，无法查询详细用量明细"
          text="单 Key 模式仅支持查看当前 Key 剩余额度；如需查询详细调用流水、按时间/密钥/模型筛选，请使用账号密码登录。"
        />
      )}

      <div className="stat-grid">
        {stats.map((stat) => (
          <div key={stat.title} className={`card stat-card ${stat.tone === 'green' ? 'stat-green' : ''}`}>
            <div className="stat-title">{stat.title}</div>
            <div className="stat-value">{stat.value}</div>
            <div className="stat-line" title={stat.line}>
              {stat.line}
            </div>
          </div>
        ))}
      </div>

      {accountMode && account.subscriptions && account.subscriptions.length > 0 && (
        <SubscriptionCard plans={account.subscriptions} />
      )}

      {accountMode && (
        <div className="card filter-card">
          <div className="filter-row">
            <span className="filter-label">时间范围</span>
            <div className="pill-group">
              {ranges.map(([range, label]) => (
                <button
                  key={range}
                  type="button"
                  className={`pill-button ${filter.range === range ? 'pill-active' : ''}`}
                  onClick={() => usage.setRange(range)}
                >
                  {label}
                </button>
              ))}
            </div>
            {filter.range === 'custom' && (
              <div className="date-range">
                <input
                  type="date"
                  name="startDate"
                  value={filter.startDate}
                  onChange={(event) => usage.setDates({ startDate: event.target.value })}
                />
                <span>至</span>
                <input
                  type="date"
                  name="endDate"
                  value={filter.endDate}
                  onChange={(event) => usage.setDates({ endDate: event.target.value })}
                />
              </div>
            )}
          </div>
          <div className="filter-row">
            <label className="filter-select">
              <span className="filter-label">API 密钥</span>
              <select name="keyFilter" value={filter.keyFilter} onChange={(event) => usage.setKeyFilter(Number(event.target.value))}>
                <option value={0}>全部密钥</option>
                {account.keys.map((key) => (
                  <option key={key.id} value={key.id}>
                    {key.name || maskKey(key.key)}
                    {keyStatusIsActive(key.status) || !key.status ? '' : ` · ${keyStatusText(key.status)}`}
                  </option>
                ))}
              </select>
            </label>
            <label className="filter-select">
              <span className="filter-label">模型</span>
              <select name="modelFilter" value={filter.modelFilter} onChange={(event) => usage.setModelFilter(event.target.value)}>
                <option value="">全部模型</option>
                {models.map((model) => (
                  <option key={model} value={model}>
                    {model}
                  </option>
                ))}
              </select>
            </label>
            <label className="filter-select">
              <span className="filter-label">分组</span>
              <GroupSelect
                name="groupFilter"
                groups={account.groups}
                value={filter.groupFilter}
                onChange={usage.setGroupFilter}
                allText="全部分组"
              />
            </label>
            <div className="filter-buttons">
              <button type="button" className="btn btn-accent" onClick={usage.query}>
                查询
              </button>
              <button type="button" className="btn btn-outline" onClick={usage.reset}>
                重置
              </button>
            </div>
          </div>
        </div>
      )}

      <LowBalanceCard />

      {accountMode && <UsageChart load={chart} now={now} />}

      <div className="section-bar">
        <h3>使用记录明细</h3>
        <span className="muted usage-count">共 {totals.total} 条记录</span>
      </div>

      <div className="card table-card">
        <table className="data-table usage-table">
          <thead>
            <tr>
              <th>时间</th>
              <th>模型</th>
              <th className="num">输入</th>
              <th className="num">缓存</th>
              <th className="num">输出</th>
              <th className="num">首字响应</th>
              <th className="num">总耗时</th>
              <th className="num">扣费</th>
            </tr>
          </thead>
          <tbody>
            {waiting ? (
              <LoadingRow columns={8} text="正在读取使用记录…" />
            ) : account.usageItems.length === 0 ? (
              <tr>
                <td colSpan={8} className="empty-row">
                  {accountMode ? '当前筛选条件下暂无调用记录' : '当前为免登 Key 模式，需要账号密码登录后才能查询详细用量明细'}
                </td>
              </tr>
            ) : (
              account.usageItems.map((item, index) => (
                <tr key={`${item.id}-${index}`}>
                  <td className="nowrap">{dateTime(item.created_at) || '-'}</td>
                  <td className="strong">{item.model}</td>
                  <td className="num">{item.input_tokens ?? 0}</td>
                  <td className="num">{cacheTokensOf(item)}</td>
                  <td className="num">{item.output_tokens ?? 0}</td>
                  <td className="num">{firstTokenText(item)}</td>
                  <td className="num">{formatDuration(item.duration_ms)}</td>
                  <td className="num strong accent-text">{formatMoney(chargedOf(item))}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>

      {accountMode && totals.total > 0 && (
        <div className="pager">
          <span className="muted">
            第 {filter.page} / {usage.pages} 页 · 共 {totals.total} 条
          </span>
          <button
            type="button"
            className="btn btn-outline btn-small"
            disabled={filter.page <= 1 || account.usageBusy}
            onClick={() => usage.turnTo(filter.page - 1)}
          >
            上一页
          </button>
          <button
            type="button"
            className="btn btn-outline btn-small"
            disabled={filter.page >= usage.pages || account.usageBusy}
            onClick={() => usage.turnTo(filter.page + 1)}
          >
            下一页
          </button>
        </div>
      )}
    </section>
  );
}
