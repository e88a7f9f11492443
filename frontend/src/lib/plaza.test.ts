import { describe, expect, it } from 'vitest';
import { sketch, type Sketch } from './sketch';
import type { PlazaGroup, PlazaModel } from '../types';
import {
  brandCounts,
  brandOf,
  currentPrice,
  effectiveRate,
  groupBrand,
  listPrice,
  plazaEntries,
  plazaPrice,
  priceRows,
  typeCounts,
  typeOf,
  visibleGroups,
} from './plaza';

const model = (name: string, over: Sketch<PlazaModel> = {}): PlazaModel => sketch<PlazaModel>({ name, platform: '', ...over });
const group = (over: Sketch<PlazaGroup>): PlazaGroup => sketch<PlazaGroup>({ id: 1, name: 'G', platform: '', models: [], ...over });
const all = { brand: 'all', type: 'all' as const, search: '' };

describe('brand of a model', () => {
  it.each([
    ['claude-sonnet-4-5', '', 'Anthropic'],
    ['gpt-5.4', 'anthropic', 'Anthropic'],
    ['gpt-5.4', '', 'OpenAI'],
    ['o3-mini', '', 'OpenAI'],
    ['sora-2', '', 'OpenAI'],
    ['gemini-2.5-pro', '', 'Gemini'],
    ['anything', 'Gemini', 'Gemini'],
    ['grok-4', '', 'Grok'],
    ['moonshot-v1', '', 'Kimi'],
    ['chatglm-6', '', '智谱 GLM'],
    ['deepseek-chat', '', 'DeepSeek'],
    ['mimo-7b', '', '小米 MiMo'],
    ['abab6.5', '', 'MiniMax'],
    ['qwen-max', '', '通义千问'],
    ['hunyuan-lite', '', 'hunyuan'],
    ['o5-x', 'acme', 'ACME'],
    ['mystery', '', '其他'],
  ])('%s on %j is %s', (name, platform, brand) => {
    expect(brandOf(name, platform)).toBe(brand);
  });

  it.each([
    [group({ platform: 'anthropic' }), 'Anthropic'],
    [group({ name: 'Codex 专线' }), 'OpenAI'],
    [group({ name: 'Kimi 组' }), 'Kimi'],
    [group({ platform: 'acme', models: [model('deepseek-r1')] }), 'DeepSeek'],
    [group({ platform: 'composite', models: [model('deepseek-r1')] }), '其他'],
    [group({}), '其他'],
  ])('group %# is %s', (g, brand) => {
    expect(groupBrand(g)).toBe(brand);
  });
});

describe('type of a model', () => {
  it.each([
    [model('x', { type: 'IMAGE' }), 'image'],
    [model('x', { type: 'video' }), 'video'],
    [model('flux-pro'), 'image'],
    [model('wanx-v1'), 'image'],
    [model('kling-1'), 'video'],
    [model('veo-3'), 'video'],
    [model('claude-opus'), 'chat'],
  ])('%j is %s', (m, type) => {
    expect(typeOf(m)).toBe(type);
  });
});

describe('prices', () => {
  it.each([
    [0, '$0.00'],
    [3, '$3.00'],
    [1, '$1.00'],
    [0.5, '$0.500'],
    [0.1, '$0.100'],
    [0.05, '$0.05'],
    // Too small for four decimals: the significant digits, never "$0".
    [0.00001, '$0.00001'],
    [0.00003, '$0.00003'],
    [0.0000042, '$0.0000042'],
    [0.00031, '$0.0003'],
    [0.01234, '$0.0123'],
  ])('%s reads %s', (value, text) => {
    expect(plazaPrice(value)).toBe(text);
  });

  it('current price is per million at the rate; list price has no rate', () => {
    expect(currentPrice(3e-6, 0.8)).toBe('$2.40');
    expect(currentPrice(undefined, 1)).toBe('-');
    expect(currentPrice(0, 1)).toBe('$0.00');
    expect(listPrice(3e-6)).toBe('$3.00');
    expect(listPrice(0)).toBe('');
    expect(listPrice(null)).toBe('');
  });

  it.each([
    [{ user_rate_multiplier: 0.8, rate_multiplier: 2 }, 0.8],
    [{ rate_multiplier: 1.5 }, 1.5],
    [{ user_rate_multiplier: 0, rate_multiplier: 1 }, 0],
    [{}, 1],
    // The program sends absent rates as null.
    [{ rate_multiplier: null, user_rate_multiplier: null }, 1],
    [{ rate_multiplier: 0.5, user_rate_multiplier: null }, 0.5],
  ])('effective rate of %j is %s', (over, rate) => {
    expect(effectiveRate(group(over))).toBe(rate);
  });
});

describe('a group the relay sent without rates', () => {
  it('is billed at 1x with no peak pill', () => {
    const bare = group({
      rate_multiplier: null,
      peak_rate_enabled: true,
      peak_rate_multiplier: null,
      models: [model('claude-sonnet-4-5', { pricing: { input_price: 3e-6, output_price: 15e-6 } })],
    });
    const [shown] = visibleGroups([bare], all);
    expect(shown.rate).toBe(1);
    const [row] = priceRows(shown.models[0], bare, shown.rate);
    expect(row.tier.text).toBe('—');
    expect(row.input.current).toBe('$3.00');
    expect(row.output.current).toBe('$15.00');
  });
});

describe('visible groups', () => {
  const cheap = group({
    id: 1,
    name: 'Claude 特价',
    user_rate_multiplier: 0.8,
    models: [
      model('claude-sonnet-4-5', { pricing: { input_price: 3e-6, output_price: 15e-6 }, official_pricing: { input_price: 3e-6 } }),
      model('claude-haiku-4-5', { pricing: { input_price: 1e-6 } }),
    ],
  });
  const mixed = group({
    id: 2,
    name: 'Mixed',
    rate_multiplier: 1,
    models: [
      model('gpt-5.4', { pricing: { input_price: 1e-6 }, official_pricing: { input_price: 4e-6 } }),
      model('dall-e-3', { pricing: { billing_mode: 'per_request', per_request_price: 0.04 } }),
    ],
  });

  it('computes the rate, the saving and the summary line', () => {
    const [first, second] = visibleGroups([cheap, mixed], all);
    expect(first.rate).toBe(0.8);
    expect(first.maxSaving).toBe(20);
    expect(first.summary).toBe('claude-sonnet-4-5 等 2 款模型 · 最低 $0.800/百万 tokens');
    expect(second.maxSaving).toBe(75);
  });

  it('filters by brand, type and search over model and group names', () => {
    expect(visibleGroups([cheap, mixed], { ...all, brand: 'OpenAI' }).map((g) => g.models.map((m) => m.name))).toEqual([
      ['gpt-5.4', 'dall-e-3'],
    ]);
    expect(visibleGroups([cheap, mixed], { ...all, type: 'image' }).map((g) => g.group.id)).toEqual([2]);
    expect(visibleGroups([cheap, mixed], { ...all, search: '  HAIKU ' })[0].models.map((m) => m.name)).toEqual([
      'claude-haiku-4-5',
    ]);
    expect(visibleGroups([cheap, mixed], { ...all, search: 'mixed' })[0].models).toHaveLength(2);
    expect(visibleGroups([cheap, mixed], { ...all, brand: 'Grok' })).toEqual([]);
  });

  it('counts brands (known first) and every type, also empty ones', () => {
    const entries = plazaEntries([cheap, mixed, group({ id: 3, models: [model('zz', { platform: 'acme' })] })]);
    expect(brandCounts(entries)).toEqual([
      { brand: 'Anthropic', count: 2 },
      { brand: 'OpenAI', count: 2 },
      { brand: 'ACME', count: 1 },
    ]);
    expect(typeCounts(entries)).toEqual({ all: 5, chat: 4, image: 1, video: 0 });
  });
});

describe('price rows', () => {
  it('one row per tier, with labels and list prices by position', () => {
    const m = model('claude-opus', {
      pricing: {
        intervals: [
          { tier_label: '≤200K', input_price: 3e-6, output_price: 15e-6 },
          { tier_label: '', input_price: 6e-6, output_price: 22.5e-6, cache_read_price: 0.6e-6 },
          { input_price: 9e-6 },
        ],
      },
      official_pricing: { intervals: [{ input_price: 5e-6 }, { input_price: 6e-6 }] },
    });
    const rows = priceRows(m, group({}), 1);
    expect(rows).toHaveLength(3);
    expect(rows.map((r) => r.tier.text)).toEqual(['≤200K', '默认', '默认']);
    expect(rows[0].input).toEqual({ list: '$5.00', current: '$3.00' });
    expect(rows[1].input).toEqual({ list: '', current: '$6.00' });
    expect(rows[0].cache).toBeNull();
    expect(rows[1].cache).toEqual({ list: '', current: '$0.600' });
    expect(rows[2].output.current).toBe('-');
  });

  it('a single row shows the group peak multiplier', () => {
    const g = group({ peak_rate_enabled: true, peak_rate_multiplier: 1.5 });
    expect(priceRows(model('x', { pricing: { input_price: 1e-6 } }), g, 1)[0].tier).toEqual({ text: '1.5x 高峰', pill: true });
    expect(priceRows(model('x'), group({ peak_rate_enabled: true, peak_rate_multiplier: 1 }), 1)[0].tier.text).toBe('—');
  });

  it('per-request billing reads the price of one request', () => {
    const row = priceRows(model('dall-e-3', { pricing: { billing_mode: 'per_request', per_request_price: 0.04 } }), group({}), 0.5)[0];
    expect(row.input).toEqual({ list: '', current: '$0.02', suffix: ' / 次' });
    expect(row.output.plain).toBe('按次计费');
  });

  it('strikes the list price only when it is above the price paid', () => {
    const m = model('x', { pricing: { input_price: 3e-6 }, official_pricing: { input_price: 3e-6 } });
    expect(priceRows(m, group({}), 1)[0].input.list).toBe('');
    expect(priceRows(m, group({}), 0.8)[0].input.list).toBe('$3.00');
  });
});
