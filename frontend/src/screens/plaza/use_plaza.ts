import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import type { ModelType } from '../../lib/plaza';
import { useAccount, useServices } from '../../page/context';
import type { ModelPlazaData } from '../../types';

// The plaza's filters and its own reload.
export function usePlazaFilter() {
  const [brand, setBrand] = useState('all');
  const [type, setType] = useState<'all' | ModelType>('all');
  const [search, setSearch] = useState('');
  const [loading, setLoading] = useState(false);
  const { applyPlaza } = useAccount();
  const { toast } = useServices();

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      const data = await call<ModelPlazaData>('GetModelPlaza');
      if (data && Array.isArray(data.groups)) {
        applyPlaza(data);
        toast(data.enabled === false ? '该中转站未开放模型广场' : '模型广场已同步最新数据');
      }
    } catch (error) {
      toast('加载模型广场失败：' + errorText(error));
    } finally {
      setLoading(false);
    }
  }, [applyPlaza, toast]);

  return { brand, setBrand, type, setType, search, setSearch, loading, reload };
}

