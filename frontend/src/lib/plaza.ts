import type { PlazaGroup, PlazaModel, PlazaOfficialPricing, PlazaPriceInterval, PlazaPricing } from '../types';

// The model plaza's rules: which maker a model belongs to, what kind of model
// it is, the group's effective rate, and how prices read per million tokens.

export const knownBrands = [
  'Anthropic',
  'OpenAI',
  'Gemini',
  'Grok',
  'Kimi',
  '智谱 GLM',
  'DeepSeek',
  '小米 MiMo',
  'MiniMax',
  '通义千问',
  'hunyuan',
] as const;

export type ModelType = 'chat' | 'image' | 'video';

const lower = (text: string | null | undefined) => (text ?? '').toLowerCase();
const hasAny = (text: string, words: string[]) => words.some((word) => text.includes(word));

export function brandOf(modelName: string, platform: string | null | undefined): string {
  const name = lower(modelName);
  const plat = lower(platform);
  if (name.includes('claude') || plat === 'anthropic') return 'Anthropic';
  if (
    hasAny(name, ['gpt', 'codex', 'sora', 'dall-e', 'whisper']) ||
    ['o1', 'o3', 'o4'].some((prefix) => name.startsWith(prefix))
  )
    return 'OpenAI';
  if (hasAny(name, ['gemini', 'imagen', 'veo']) || plat === 'gemini') return 'Gemini';
  if (name.includes('grok')) return 'Grok';
  if (hasAny(name, ['kimi', 'moonshot'])) return 'Kimi';
  if (hasAny(name, ['glm', 'chatglm'])) return '智谱 GLM';
  if (name.includes('deepseek')) return 'DeepSeek';
  if (name.includes('mimo')) return '小米 MiMo';
  if (hasAny(name, ['minimax', 'abab'])) return 'MiniMax';
  if (hasAny(name, ['qwen', 'tongyi', 'wanx'])) return '通义千问';
  if (name.includes('hunyuan')) return 'hunyuan';
  const raw = (platform ?? '').trim();
  return raw ? raw.toUpperCase() : '其他';
}

// The model's brand, with the group's platform standing in for its own.
export function modelBrand(model: PlazaModel, group: PlazaGroup): string {
  return brandOf(model.name, model.platform || group.platform);
}

export function groupBrand(group: PlazaGroup): string {
  const plat = lower(group.platform);
  const name = lower(group.name);
  if (plat === 'anthropic' || name.includes('claude')) return 'Anthropic';
  if (plat === 'openai' || hasAny(name, ['gpt', 'codex'])) return 'OpenAI';
  if (plat === 'gemini' || name.includes('gemini')) return 'Gemini';
  if (name.includes('grok')) return 'Grok';
  if (name.includes('kimi')) return 'Kimi';
  if (name.includes('glm')) return '智谱 GLM';
  if (name.includes('deepseek')) return 'DeepSeek';
  const first = group.models?.[0];
  if (plat !== 'composite' && first) return modelBrand(first, group);
  return '其他';
}

export function typeOf(model: PlazaModel): ModelType {
  const type = lower(model.type);
  if (type === 'image') return 'image';
  if (type === 'video') return 'video';
  const name = lower(model.name);
  if (hasAny(name, ['dall-e', 'imagen', 'flux', 'midjourney', 'image', 'wanx'])) return 'image';
  if (hasAny(name, ['sora', 'veo', 'kling', 'video', 'runway'])) return 'video';
  return 'chat';
}

const present = (value: number | null | undefined): value is number => value != null && Number.isFinite(Number(value));

export function effectiveRate(group: PlazaGroup): number {
  if (present(group.user_rate_multiplier)) return Number(group.user_rate_multiplier);
  if (present(group.rate_multiplier)) return Number(group.rate_multiplier);
  return 1;
}

// Price format of the plaza, for a price per million tokens. A price too
// small for four decimals keeps its first two significant digits, so a
// paid price never reads as free.
export function plazaPrice(value: number): string {
  if (value === 0) return '$0.00';
  if (value >= 1) return '$' + value.toFixed(2);
  if (value >= 0.1) return '$' + value.toFixed(3);
  const rounded = Number(value.toFixed(4));
  if (rounded !== 0) return '$' + String(rounded);
  const digits = Math.min(20, 1 - Math.floor(Math.log10(Math.abs(value))));
  return '$' + value.toFixed(digits).replace(/0+$/, '');
}

const perMillion = 1_000_000;

// The price the user pays: "-" without a price, "$0.00" for a free one.
export function currentPrice(perToken: number | null | undefined, rate: number): string {
  if (!present(perToken)) return '-';
  const p = Number(perToken);
  if (p === 0) return '$0.00';
  return plazaPrice(p * perMillion * rate);
}

// The maker's list price, shown struck through; empty when it has none.
export function listPrice(perToken: number | null | undefined): string {
  if (!present(perToken) || Number(perToken) <= 0) return '';
  return plazaPrice(Number(perToken) * perMillion);
}

// The list price is worth showing only when it is above what the user pays.
export function listPriceShown(official: number | null | undefined, own: number | null | undefined, rate: number): string {
  if (!present(official)) return '';
  if (!(Number(official) > Number(own ?? 0) * rate)) return '';
  return listPrice(official);
}

export interface PlazaEntry {
  model: PlazaModel;
  group: PlazaGroup;
  brand: string;
  type: ModelType;
}

export function plazaEntries(groups: PlazaGroup[]): PlazaEntry[] {
  const entries: PlazaEntry[] = [];
  for (const group of groups) {
    for (const model of group.models ?? []) {
      entries.push({ model, group, brand: modelBrand(model, group), type: typeOf(model) });
    }
  }
  return entries;
}

// The brand pills: the known brands first in their fixed order, then the
// others in the order they first appear; only brands that have models.
export function brandCounts(entries: PlazaEntry[]): { brand: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const entry of entries) counts.set(entry.brand, (counts.get(entry.brand) ?? 0) + 1);
  const known = knownBrands.filter((brand) => counts.has(brand));
  const others = [...counts.keys()].filter((brand) => !(knownBrands as readonly string[]).includes(brand));
  return [...known, ...others].map((brand) => ({ brand, count: counts.get(brand) ?? 0 }));
}

export function typeCounts(entries: PlazaEntry[]): Record<'all' | ModelType, number> {
  const counts = { all: entries.length, chat: 0, image: 0, video: 0 };
  for (const entry of entries) counts[entry.type] += 1;
  return counts;
}

export interface PlazaFilter {
  brand: string;
  type: 'all' | ModelType;
  search: string;
}

export interface VisibleGroup {
  group: PlazaGroup;
  rate: number;
  models: PlazaModel[];
  maxSaving: number;
  summary: string;
}

const roundHalfUp = (value: number) => Math.floor(value + 0.5);

export function visibleGroups(groups: PlazaGroup[], filter: PlazaFilter): VisibleGroup[] {
  const search = filter.search.trim().toLowerCase();
  const shown: VisibleGroup[] = [];
  for (const group of groups) {
    const rate = effectiveRate(group);
    const groupName = lower(group.name);
    const models = (group.models ?? []).filter((model) => {
      if (filter.brand !== 'all' && modelBrand(model, group) !== filter.brand) return false;
      if (filter.type !== 'all' && typeOf(model) !== filter.type) return false;
      if (search && !lower(model.name).includes(search) && !groupName.includes(search)) return false;
      return true;
    });
    if (models.length === 0) continue;

    let lowest: number | null = null;
    let maxSaving = 0;
    let anySaving = false;
    for (const model of models) {
      const own = model.pricing?.input_price;
      if (!present(own) || Number(own) <= 0) continue;
      const effective = Number(own) * perMillion * rate;
      if (lowest === null || effective < lowest) lowest = effective;
      const official = model.official_pricing?.input_price;
      if (present(official) && Number(official) > 0 && effective < Number(official) * perMillion) {
        const saving = roundHalfUp((1 - effective / (Number(official) * perMillion)) * 100);
        if (!anySaving || saving > maxSaving) maxSaving = saving;
        anySaving = true;
      }
    }
    if (maxSaving === 0 && rate > 0 && rate < 1) maxSaving = roundHalfUp((1 - rate) * 100);

    const first = models[0].name;
    let summary = first ? `${first} 等 ${models.length} 款模型` : `${models.length} 款模型`;
    if (lowest !== null) summary += ` · 最低 ${plazaPrice(lowest)}/百万 tokens`;
    shown.push({ group, rate, models, maxSaving, summary });
  }
  return shown;
}

// One cell of a price: the struck list price (may be empty) and the price
// paid; `suffix` follows the paid price.
export interface PriceCell {
  list: string;
  current: string;
  suffix?: string;
  plain?: string;
}

export interface PriceRow {
  tier: { text: string; pill: boolean };
  input: PriceCell;
  cache: PriceCell | null;
  output: PriceCell;
}

function pair(own: number | null | undefined, official: number | null | undefined, rate: number): PriceCell {
  return { list: listPriceShown(official, own, rate), current: currentPrice(own, rate) };
}

export function priceRows(model: PlazaModel, group: PlazaGroup, rate: number): PriceRow[] {
  const pricing: Partial<PlazaPricing> = model.pricing ?? {};
  const official: Partial<PlazaOfficialPricing> = model.official_pricing ?? {};
  const intervals = pricing.intervals ?? [];
  if (intervals.length > 0) {
    const officialIntervals: (PlazaPriceInterval | undefined)[] = official.intervals ?? [];
    return intervals.map((interval, i) => {
      const theirs: Partial<PlazaPriceInterval> = officialIntervals[i] ?? {};
      return {
        tier: { text: interval.tier_label || '默认', pill: true },
        input: pair(interval.input_price, theirs.input_price, rate),
        cache: present(interval.cache_read_price) ? pair(interval.cache_read_price, theirs.cache_read_price, rate) : null,
        output: pair(interval.output_price, theirs.output_price, rate),
      };
    });
  }
  const peak = Number(group.peak_rate_multiplier ?? 1);
  const tier =
    group.peak_rate_enabled && peak !== 1 ? { text: `${peak}x 高峰`, pill: true } : { text: '—', pill: false };
  const tokenBilling = (pricing.billing_mode || 'token') === 'token';
  const cache = present(pricing.cache_read_price)
    ? pair(pricing.cache_read_price, official.cache_read_price, rate)
    : null;
  if (tokenBilling) {
    return [
      {
        tier,
        input: pair(pricing.input_price, official.input_price, rate),
        cache,
        output: pair(pricing.output_price, official.output_price, rate),
      },
    ];
  }
  const perRequest = Number(pricing.per_request_price ?? 0) / perMillion;
  return [
    {
      tier,
      input: { list: '', current: currentPrice(perRequest, rate), suffix: ' / 次' },
      cache,
      output: { list: '', current: '', plain: '按次计费' },
    },
  ];
}
