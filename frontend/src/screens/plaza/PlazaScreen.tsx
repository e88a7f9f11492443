import { Fragment } from 'react';
import {
  brandCounts,
  groupBrand,
  modelBrand,
  plazaEntries,
  priceRows,
  typeCounts,
  visibleGroups,
  type ModelType,
  type PriceCell,
} from '../../lib/plaza';
import { useAccount, useServices } from '../../page/context';
import { LoadingCard } from '../../ui/Loading';
import { BrandIcon } from './BrandIcon';
import { usePlazaFilter } from './use_plaza';
import { ScreenHeader } from '../../ui/ScreenHeader';

const typePills: ['all' | ModelType, string][] = [
  ['all', '全部'],
  ['chat', '对话模型'],
  ['image', '图片生成'],
  ['video', '视频生成'],
];

function Price({ cell }: { cell: PriceCell | null }) {
  if (!cell) return <span className="muted">—</span>;
  if (cell.plain) return <span className="muted">{cell.plain}</span>;
  return (
    <span className="price-cell">
      {cell.list && <s className="list-price">{cell.list}</s>}
      <span className={cell.current === '-' ? 'muted' : 'current-price'}>
        {cell.current}
        {cell.suffix}
      </span>
    </span>
  );
}

// The tab "models": the relay's price list by group, with filters.
export function PlazaScreen({ shown: current }: { shown: boolean }) {
  const filter = usePlazaFilter();
  const account = useAccount();
  const services = useServices();
  const groups = account.plaza.groups ?? [];
  const entries = plazaEntries(groups);
  const brands = brandCounts(entries);
  const types = typeCounts(entries);
  const shown = visibleGroups(groups, { brand: filter.brand, type: filter.type, search: filter.search });

  // Hidden, the screen keeps its state and shows nothing.
  if (!current) return null;

  return (
    <section className="screen plaza-screen">
      <ScreenHeader
        kicker="模型广场"
        title="模型价格与分组目录"
        description="实时同步官网已上架模型、折扣倍率、阶梯计费与官方原价对比（点击模型名可快速复制）。"
      >
        <div className="header-actions">
          <button type="button" className="btn btn-outline" disabled={filter.loading} onClick={() => void filter.reload()}>
            {filter.loading ? '同步中...' : '刷新数据'}
          </button>
          <button type="button" className="btn btn-accent" onClick={() => services.openSite('/pricing')}>
            打开官网模型广场 ↗
          </button>
        </div>
      </ScreenHeader>

      <div className="card filter-card plaza-filter">
        <div className="filter-row">
          <span className="filter-label">品牌</span>
          <div className="pill-group" data-filter="brand">
            <button
              type="button"
              className={`pill-button ${filter.brand === 'all' ? 'pill-active' : ''}`}
              onClick={() => filter.setBrand('all')}
            >
              全部 <span className="pill-count">{entries.length}</span>
            </button>
            {brands.map(({ brand, count }) => (
              <button
                key={brand}
                type="button"
                className={`pill-button ${filter.brand === brand ? 'pill-active' : ''}`}
                onClick={() => filter.setBrand(brand)}
              >
                <BrandIcon brand={brand} size={15} />
                {brand} <span className="pill-count">{count}</span>
              </button>
            ))}
          </div>
        </div>
        <div className="filter-row">
          <span className="filter-label">类型</span>
          <div className="pill-group" data-filter="type">
            {typePills.map(([type, label]) => (
              <button
                key={type}
                type="button"
                className={`pill-button ${filter.type === type ? 'pill-active' : ''}`}
                onClick={() => filter.setType(type)}
              >
                {label} <span className="pill-count">{types[type]}</span>
              </button>
            ))}
          </div>
        </div>
        <div className="filter-row">
          <span className="filter-label">模型</span>
          <input
            className="search-input"
            name="plazaSearch"
            placeholder="搜索模型名称或分组..."
            value={filter.search}
            onChange={(event) => filter.setSearch(event.target.value)}
          />
        </div>
      </div>

      {!account.loaded && groups.length === 0 ? (
        <LoadingCard text="正在读取模型价格…" />
      ) : account.plaza.enabled === false ? (
        <div className="card empty-card plaza-closed">
          <h3>该中转站未开放模型广场</h3>
          <p className="muted">模型价格请以站点公告或客服说明为准。</p>
        </div>
      ) : shown.length === 0 ? (
        <div className="card empty-card">
          <h3>未找到匹配的模型</h3>
          <p className="muted">请尝试切换品牌/类型筛选条件，或点击右上角「刷新数据」重新同步。</p>
        </div>
      ) : (
        shown.map(({ group, rate, models, maxSaving, summary }) => {
          const expanded = account.plazaExpanded[group.id] === true;
          return (
            <div key={group.id} className="card plaza-group" data-group-id={group.id}>
              <button
                type="button"
                className="plaza-group-head"
                aria-expanded={expanded}
                onClick={() => account.setPlazaExpanded((all) => ({ ...all, [group.id]: !expanded }))}
              >
                <BrandIcon brand={groupBrand(group)} size={20} />
                <div className="plaza-group-main">
                  <div className="plaza-group-title">
                    <span className="strong">{group.name}</span>
                    <span className="rate-badge">{rate}x</span>
                    {group.platform && <span className="platform-badge">{group.platform}</span>}
                  </div>
                  {group.description && <div className="plaza-group-description">{group.description}</div>}
                  <div className="plaza-group-summary">{summary}</div>
                </div>
                <div className="plaza-group-side">
                  {maxSaving > 0 && <span className="saving">比官方节省 {maxSaving}%</span>}
                  <span className="muted">{models.length} 款模型</span>
                  <span className={`chevron ${expanded ? 'chevron-open' : ''}`}>⌄</span>
                </div>
              </button>
              {expanded && (
                <div className="table-scroll">
                  <table className="data-table price-table">
                    <colgroup>
                      <col style={{ width: '30%' }} />
                      <col style={{ width: '12%' }} />
                      <col style={{ width: '19%' }} />
                      <col style={{ width: '20%' }} />
                      <col style={{ width: '19%' }} />
                    </colgroup>
                    <thead>
                      <tr>
                        <th>模型</th>
                        <th>时段 / 阶梯</th>
                        <th>输入 / 百万</th>
                        <th>缓存输入 / 百万</th>
                        <th>输出 / 百万</th>
                      </tr>
                    </thead>
                    <tbody>
                      {models.map((model, modelIndex) => {
                        const rows = priceRows(model, group, rate);
                        return (
                          <Fragment key={`${model.name}-${modelIndex}`}>
                            {rows.map((row, i) => (
                              <tr key={i} data-model={model.name}>
                                {i === 0 && (
                                  <td rowSpan={rows.length}>
                                    <button
                                      type="button"
                                      className="model-name-button"
                                      title="点击复制模型名"
                                      onClick={() => services.copy(model.name, '模型名称')}
                                    >
                                      <BrandIcon brand={modelBrand(model, group)} size={18} />
                                      <code>{model.name}</code>
                                      <span className="copy-tag">复制</span>
                                    </button>
                                    {model.platform && <div className="model-platform">{model.platform}</div>}
                                  </td>
                                )}
                                <td>{row.tier.pill ? <span className="tier-pill">{row.tier.text}</span> : <span className="muted">{row.tier.text}</span>}</td>
                                <td>
                                  <Price cell={row.input} />
                                </td>
                                <td>
                                  <Price cell={row.cache} />
                                </td>
                                <td>
                                  <Price cell={row.output} />
                                </td>
                              </tr>
                            ))}
                          </Fragment>
                        );
                      })}
                    </tbody>
                  </table>
                </div>
              )}
            </div>
          );
        })
      )}
    </section>
  );
}
