// The top-up packages on sale, shipped with the page. Buying one on the
// seller's page yields a redeem code, which the user enters on this screen.

export interface MainPackage {
  id: string;
  name: string;
  badge: string;
  highlight: boolean;
  price: string;
  originalPrice: string;
  discountTag: string;
  quota: string;
  validity: string;
  unitPrice: string;
  features: string[];
  url: string;
}

export interface SmallPackage {
  id: string;
  price: string;
  quota: string;
  discount: string;
  name: string;
  tokens: string;
  url: string;
}

const shop = 'https://shop.example.com/qorvane';

export const mainPackages: MainPackage[] = [
  {
    id: 'plus',
    name: 'Plus 套餐',
    badge: '入门',
    highlight: false,
    price: '¥49',
    originalPrice: '¥70',
    discountTag: '7 折',
    quota: '$50',
    validity: '永久有效',
    unitPrice: '约 ¥0.98 / $1',
    features: ['全模型通用，按量扣费', '适合日常编码与对话', '可叠加到现有余额'],
    url: `${shop}/plus`,
  },
  {
    id: 'pro',
    name: 'Pro 套餐',
    badge: '最受欢迎',
    highlight: true,
    price: '¥129',
    originalPrice: '¥200',
    discountTag: '6.5 折',
    quota: '$150',
    validity: '永久有效',
    unitPrice: '约 ¥0.86 / $1',
    features: ['全模型通用，按量扣费', '适合 Claude Code / Codex 重度使用', '优先售后支持'],
    url: `${shop}/pro`,
  },
  {
    id: 'max',
    name: 'Max 套餐',
    badge: '团队',
    highlight: false,
    price: '¥399',
    originalPrice: '¥700',
    discountTag: '5.7 折',
    quota: '$500',
    validity: '永久有效',
    unitPrice: '约 ¥0.80 / $1',
    features: ['全模型通用，按量扣费', '多人共用，按令牌分组管理', '专属售后群'],
    url: `${shop}/max`,
  },
];

export const smallPackages: SmallPackage[] = [
  { id: 'trial', price: '¥9.9', quota: '$8', discount: '尝鲜价', name: '体验包', tokens: '约 200 万 tokens', url: `${shop}/trial` },
  { id: 'starter', price: '¥19.9', quota: '$18', discount: '8 折', name: '轻量包', tokens: '约 450 万 tokens', url: `${shop}/starter` },
  { id: 'standard', price: '¥29.9', quota: '$30', discount: '7 折', name: '标准包', tokens: '约 750 万 tokens', url: `${shop}/standard` },
];
