import { useEffect, useMemo, useRef } from 'react';
import { BarController, BarElement, CategoryScale, Chart, LinearScale, Tooltip, type TooltipItem } from 'chart.js';
import { formatMoney } from '../../lib/money';
import { axisMoney, usageChartData, type UsageChartData } from '../../lib/usage_chart';
import { groupedNumber } from '../../lib/usage_stats';
import type { UsageChartLoad } from './use_usage_chart';

// Only the parts a stacked bar chart with a tooltip needs, so the page's
// script grows by as little as possible.
Chart.register(BarController, BarElement, CategoryScale, LinearScale, Tooltip);


// One colour per stacked model; "其他" is always the grey one.
const palette = ['#d97706', '#2563eb', '#059669', '#7c3aed', '#db2777'];
const otherColour = '#9ca3af';
const colourOf = (model: string, i: number) => (model === '其他' ? otherColour : palette[i % palette.length]);

// Above the usage table: the selected range's cost per day (per hour for
// "今天" and "24小时"), stacked by model, with the day's cost, requests and
// tokens on hover, and the per-model breakdown beside it.
export function UsageChart({ load, now }: { load: UsageChartLoad; now: Date }) {
  const drawn = load.status === 'ready' || (load.status === 'loading' && load.stale);
  const data = useMemo(() => {
    if (!drawn || !load.query) return null;
    const { range, start_date, end_date } = load.query;
    return usageChartData(load.items, range, start_date, end_date, now);
    // `now` moves on every render; the buckets follow the loaded range.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drawn, load.query, load.items]);

  return (
    <div className="card usage-chart-card" data-chart-status={load.status}>
      <div className="usage-chart-head">
        <h3>消费趋势</h3>
        <span className="muted usage-chart-note">{chartNote(load, data)}</span>
      </div>
      {/* One height whatever it shows, so the page does not jump on each load. */}
      <div className="usage-chart-stage">
        {load.status === 'loading' && !load.stale && (
          <div className="usage-chart-progress" role="status">
            正在读取用量记录… {load.pagesRead} / {load.pages} 页
            <div className="progress-bar">
              <div className="progress-fill" style={{ width: `${load.pages ? (load.pagesRead / load.pages) * 100 : 0}%` }} />
            </div>
          </div>
        )}
        {load.status === 'failed' && (
          <div className="usage-chart-empty">
            读取用量记录失败：{load.error}
            <button type="button" className="btn btn-outline btn-small" onClick={load.reload}>
              重试
            </button>
          </div>
        )}
        {data && data.requests === 0 && <div className="usage-chart-empty">所选范围内暂无消费记录</div>}
        {data && data.requests > 0 && (
          <div className="usage-chart-body">
            <BarChart data={data} />
            <Breakdown data={data} />
          </div>
        )}
      </div>
    </div>
  );
}

function chartNote(load: UsageChartLoad, data: UsageChartData | null): string {
  if (!data) return '';
  const unit = data.hourly ? '按小时' : '按天';
  const total = `${unit} · 合计 ${formatMoney(data.totalCost)} · ${data.requests} 次请求`;
  return load.capped ? `${total} · 仅统计前 ${load.items.length} 条记录（共 ${load.total} 条）` : total;
}

function BarChart({ data }: { data: UsageChartData }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const chart = useRef<Chart<'bar'> | null>(null);

  useEffect(() => {
    if (!canvas.current) return;
    const buckets = data.buckets;
    const config = {
      type: 'bar' as const,
      data: {
        labels: buckets.map((bucket) => bucket.label),
        datasets: data.series.map((series, i) => ({
          label: series.model,
          data: series.values,
          backgroundColor: colourOf(series.model, i),
          borderRadius: 2,
          maxBarThickness: 36,
        })),
      },
      options: {
        animation: false as const,
        responsive: true,
        maintainAspectRatio: false,
        interaction: { mode: 'index' as const, intersect: false },
        scales: {
          x: { stacked: true, grid: { display: false }, ticks: { autoSkip: true, maxRotation: 0, font: { size: 11 } } },
          y: {
            stacked: true,
            beginAtZero: true,
            ticks: {
              font: { size: 11 },
              callback: (value: string | number, _index: number, ticks: { value: number }[]) =>
                axisMoney(Number(value), ticks.length > 1 ? Math.abs(ticks[1].value - ticks[0].value) : Number(value)),
            },
          },
        },
        plugins: {
          tooltip: {
            filter: (item: TooltipItem<'bar'>) => Number(item.raw) > 0,
            callbacks: {
              label: (item: TooltipItem<'bar'>) => `${item.dataset.label}: ${formatMoney(Number(item.raw))}`,
              footer: (items: TooltipItem<'bar'>[]) => {
                const bucket = buckets[items[0]?.dataIndex ?? -1];
                if (!bucket) return '';
                return [`合计 ${formatMoney(bucket.cost)}`, `${bucket.requests} 次请求 · ${groupedNumber(bucket.tokens)} tokens`];
              },
            },
          },
        },
      },
    };
    if (chart.current) {
      chart.current.data = config.data;
      chart.current.options = config.options;
      chart.current.update();
    } else {
      // The labels in the page's own font.
      const family = getComputedStyle(canvas.current).fontFamily;
      if (family) Chart.defaults.font.family = family;
      chart.current = new Chart(canvas.current, config);
    }
  }, [data]);

  useEffect(
    () => () => {
      chart.current?.destroy();
      chart.current = null;
    },
    [],
  );

  return (
    <div className="usage-chart-canvas">
      <canvas ref={canvas} role="img" aria-label="所选范围内每段时间的消费，按模型堆叠" />
    </div>
  );
}

function Breakdown({ data }: { data: UsageChartData }) {
  return (
    <table className="usage-chart-breakdown">
      <thead>
        <tr>
          <th>模型</th>
          <th className="num">消费</th>
          <th className="num">占比</th>
          <th className="num">请求</th>
        </tr>
      </thead>
      <tbody>
        {data.breakdown.map((share, i) => (
          <tr key={share.model} data-model={share.model}>
            <td className="usage-chart-model" title={share.model}>
              <span className="usage-chart-swatch" style={{ background: colourOf(share.model, i) }} />
              {share.model}
            </td>
            <td className="num">{formatMoney(share.cost)}</td>
            <td className="num">{share.share.toFixed(1)}%</td>
            <td className="num">{share.requests}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
